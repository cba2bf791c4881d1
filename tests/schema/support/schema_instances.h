// Builds schema tables with every field present, walking the accessor
// catalog, and checks that a clone holds what its source holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "generated/schema_catalog.h"
#include "schema_buffers.h"

namespace vantor::schema::testing {

struct InstanceOptions {
    // Type code stored for a union (by union index); the default is code 1.
    std::function<int(int union_index)> union_code;
    // Element count of every vector.
    std::size_t vector_length = 3;
    // Seed of the field bytes.
    std::uint32_t seed = 1;
};

class InstanceBuilder {
public:
    InstanceBuilder(flatcc_builder_t* builder, InstanceOptions options);

    // A table of the given catalog index with every field present, its
    // children made while it is open, as a clone makes them. 0 on failure.
    flatcc_builder_ref_t table(int table_index);

    // An envelope (SchemaTable52 or SchemaTable53 index) holding code; a code
    // that names no member points at a SchemaTable01.
    flatcc_builder_ref_t envelope(int table_index, int code);

private:
    int add_field(const catalog::FieldInfo& field);
    flatcc_builder_ref_t union_member(int union_index, int code);
    std::uint8_t next_byte();

    flatcc_builder_t* builder_;
    InstanceOptions options_;
    std::uint32_t state_;
};

// Index in the catalog of a table or union by its name; -1 when unknown.
int table_index(const std::string& name);
int union_index(const std::string& name);

// The highest code that names a member of an envelope's union (SchemaTable52
// or SchemaTable53 index).
int envelope_last_code(int envelope_index);

// A buffer holding one envelope made by InstanceBuilder::envelope; empty when
// the builder refuses to start or finish.
AlignedBuffer make_envelope(int envelope_index, int code, InstanceOptions options = {});

// Clones a source table into a buffer of its own, with or without a reference
// map; empty when the builder refuses, the clone fails or cannot be finished.
AlignedBuffer clone_into_buffer(int table_index, const void* source, bool with_map);

// Empty when copy holds what a clone of source must hold: equal bytes for
// every present field, absent fields absent, unions whose code names no
// member left out, deprecated ids left out; otherwise the first difference.
std::string compare_clone(int table_index, const void* source, const void* copy);

}  // namespace vantor::schema::testing
