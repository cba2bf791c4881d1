// Verifier of the schema runtime, with the names and contracts of the flatcc
// verifier, over the FlatBuffers C++ verifier. The FlatBuffers verifier checks
// that offsets, vtables and vectors lie inside the buffer and bounds the
// nesting depth; this layer adds the checks that it leaves out: a table's
// inline size, fields inside their table, vector element alignment and
// element counts, required fields and union type/value pairs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace flatbuffers {
class Verifier;
}  // namespace flatbuffers

// Results: 0 accepts, every other value names the first fault found.
enum flatcc_verify_error_t : int {
    flatcc_verify_ok = 0,
    flatcc_verify_error_buffer_null,
    flatcc_verify_error_buffer_too_small,
    flatcc_verify_error_buffer_too_large,
    flatcc_verify_error_buffer_not_aligned,
    flatcc_verify_error_identifier_mismatch,
    flatcc_verify_error_bad_argument,
    flatcc_verify_error_offset_invalid,
    flatcc_verify_error_table_header_invalid,
    flatcc_verify_error_nesting_too_deep,
    flatcc_verify_error_vtable_invalid,
    flatcc_verify_error_vtable_too_short,
    flatcc_verify_error_table_size_invalid,
    flatcc_verify_error_field_outside_table,
    flatcc_verify_error_field_not_aligned,
    flatcc_verify_error_required_field_missing,
    flatcc_verify_error_vector_invalid,
    flatcc_verify_error_vector_count_too_large,
    flatcc_verify_error_vector_elements_not_aligned,
    flatcc_verify_error_union_value_without_type,
    flatcc_verify_error_union_type_without_value,
    flatcc_verify_error_count
};

// The table under verification, made by the runtime for each table it reaches.
struct flatcc_table_verifier_descriptor_t {
    flatbuffers::Verifier* verifier;
    const std::uint8_t* buf;
    std::size_t end;
    std::size_t table;
    std::size_t vtable;
    std::uint16_t vsize;
    std::uint16_t tsize;
};

// One union value: its type code and the position of its member table.
struct flatcc_union_verifier_descriptor_t {
    flatbuffers::Verifier* verifier;
    const std::uint8_t* buf;
    std::size_t end;
    std::size_t member;
    std::uint8_t type;
};

using flatcc_table_verifier_f = int(flatcc_table_verifier_descriptor_t* td);
using flatcc_union_verifier_f = int(flatcc_union_verifier_descriptor_t* ud);

// A scalar or inline struct field: when present it must lie inside the table
// and be aligned to align (a power of two).
int flatcc_verify_field(flatcc_table_verifier_descriptor_t* td, std::uint16_t id, std::size_t size,
                        std::uint16_t align);

// A vector field: when present its offset, count and elements must lie inside
// the buffer, the elements aligned to align and at most max_count of them.
// elem_size 0 is refused.
int flatcc_verify_vector_field(flatcc_table_verifier_descriptor_t* td, std::uint16_t id,
                               int required, std::size_t elem_size, std::uint16_t align,
                               std::size_t max_count);

// A table reference field: when present the referenced table is verified
// with tvf.
int flatcc_verify_table_field(flatcc_table_verifier_descriptor_t* td, std::uint16_t id,
                              int required, flatcc_table_verifier_f* tvf);

// A union whose value is field id and whose type code is field id - 1. Code 0
// holds nothing (refused when required, and refused with a value present);
// any other code needs a value, an offset inside the buffer, and hands the
// code and the value to uvf, which decides how the member is verified.
int flatcc_verify_union_field(flatcc_table_verifier_descriptor_t* td, std::uint16_t id,
                              int required, flatcc_union_verifier_f* uvf);

// Verifies the member of a union value as a table with tvf.
int flatcc_verify_union_table(flatcc_union_verifier_descriptor_t* ud,
                              flatcc_table_verifier_f* tvf);

// Verifies a whole buffer: its root offset, its identifier when fid is not
// null (four bytes, all zero for none) and the root table with tvf. The
// buffer must start at an address aligned to 8, the largest alignment of a
// scalar, and be shorter than the format's 2 GiB limit.
int flatcc_verify_table_as_root(const void* buf, std::size_t bufsiz, const char* fid,
                                flatcc_table_verifier_f* tvf);

// A short English text for a result.
const char* flatcc_verify_error_string(int error);
