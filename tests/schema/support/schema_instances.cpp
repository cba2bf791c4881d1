/*
 * Builds test instances of catalog tables through flatcc and checks clones against their sources.
 * InstanceBuilder walks a table's FieldInfo list while the table is open. It fills scalars, inline
 * structs and vector elements with bytes from a xorshift generator seeded from InstanceOptions,
 * and recurses for child tables and union members, so each child is created while its parent is
 * still open. A failing step returns reference 0 up the chain. compare_clone walks the same
 * catalog over two readable tables, recursing into child tables and union members, and returns the
 * first mismatch as text.
 */
#include "schema_instances.h"

#include <cstring>
#include <utility>
#include <vector>

#include "runtime/flatcc_reader.h"
#include "runtime/flatcc_refmap.h"

namespace vantor::schema::testing {
namespace {

using catalog::FieldInfo;
using catalog::FieldKind;
using catalog::kElements;
using catalog::kTables;
using catalog::kUnions;

bool names_member(int union_index, int code) {
    // Codes 1 through last_code name members; 0 and anything above last_code do not.
    return code >= 1 && code <= kUnions[static_cast<std::size_t>(union_index)].last_code;
}

// Stores ref in the open table's offset field id; false when ref is 0 or the
// field cannot be added.
bool add_offset(flatcc_builder_t* builder, int id, flatcc_builder_ref_t ref) {
    // A 0 ref means the child failed to build; it is treated like a refused field so the failure
    // propagates instead of an empty offset being stored.
    flatcc_builder_ref_t* const slot =
        ref == 0 ? nullptr : flatcc_builder_table_add_offset(builder, id);
    if (slot == nullptr) {
        return false;
    }
    *slot = ref;
    return true;
}

// Stores a union's type code and member in the open table (the code at id - 1,
// the member at id); false when the member is 0 or a field cannot be added.
bool add_union(flatcc_builder_t* builder, int id, int code, flatcc_builder_ref_t member) {
    // The type byte is added only once a member exists, so a failed member never leaves a code
    // without a value in the table.
    auto* const type = member == 0 ? nullptr
                                   : static_cast<std::uint8_t*>(
                                         flatcc_builder_table_add(builder, id - 1, 1, 1));
    if (type == nullptr) {
        return false;
    }
    *type = static_cast<std::uint8_t>(code);
    return add_offset(builder, id, member);
}

std::string describe(const char* table, const FieldInfo& field, const char* what) {
    // Produces text such as "<table> field 3 (<name>): bytes differ".
    return std::string(table) + " field " + std::to_string(field.id) + " (" + field.name +
           "): " + what;
}

}  // namespace

InstanceBuilder::InstanceBuilder(flatcc_builder_t* builder, InstanceOptions options)
    : builder_(builder), options_(std::move(options)), state_(options_.seed * 2654435761u + 1) {}

std::uint8_t InstanceBuilder::next_byte() {
    // xorshift32 with shifts 13, 17 and 5; a zero state would stay zero.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // Shifting by 3 before truncating takes bits 3 to 10 instead of the lowest eight.
    return static_cast<std::uint8_t>(state_ >> 3);
}

flatcc_builder_ref_t InstanceBuilder::table(int table_index) {
    const catalog::TableInfo& info = kTables[static_cast<std::size_t>(table_index)];
    // start returns nonzero when the builder refuses to open the table; 0 is the failure reference
    // here.
    if (info.start(builder_) != 0) {
        return 0;
    }
    // Fields go in catalog order with every one present, so each child table or vector is made
    // while this table is still open.
    for (std::size_t i = 0; i < info.field_count; ++i) {
        if (add_field(info.fields[i]) != 0) {
            return 0;
        }
    }
    return info.end(builder_);
}

flatcc_builder_ref_t InstanceBuilder::envelope(int table_index, int code) {
    const catalog::TableInfo& info = kTables[static_cast<std::size_t>(table_index)];
    // An envelope's union is its first catalog field; its member is built after the envelope is
    // opened, inside the add_union call.
    const FieldInfo& field = info.fields[0];
    if (info.start(builder_) != 0) {
        return 0;
    }
    if (!add_union(builder_, field.id, code, union_member(field.target, code))) {
        return 0;
    }
    return info.end(builder_);
}

flatcc_builder_ref_t InstanceBuilder::union_member(int union_index, int code) {
    if (!names_member(union_index, code)) {
        // A code with no member still needs some table as its value, so a SchemaTable01 is stored
        // under the unknown code.
        return table(table_index("SchemaTable01"));
    }
    // Members are indexed by the code itself, so code 1 reads members[1].
    return table(kUnions[static_cast<std::size_t>(union_index)].members[code]);
}

int InstanceBuilder::add_field(const FieldInfo& field) {
    switch (field.kind) {
        case FieldKind::scalar:
        case FieldKind::inline_struct: {
            auto* const bytes = static_cast<std::uint8_t*>(
                flatcc_builder_table_add(builder_, field.id, field.size, field.align));
            if (bytes == nullptr) {
                return -1;
            }
            for (std::uint32_t i = 0; i < field.size; ++i) {
                bytes[i] = next_byte();
            }
            return 0;
        }
        case FieldKind::vector: {
            const catalog::ElementInfo& element = kElements[static_cast<std::size_t>(field.target)];
            // With vector_length 3 and 4-byte elements this is 12 random bytes.
            std::vector<std::uint8_t> elements(options_.vector_length * element.size);
            for (auto& byte : elements) {
                byte = next_byte();
            }
            const flatcc_builder_ref_t ref =
                flatcc_builder_create_vector(builder_, elements.data(), options_.vector_length,
                                             element.size, element.align, element.max_count);
            return add_offset(builder_, field.id, ref) ? 0 : -1;
        }
        case FieldKind::table:
            return add_offset(builder_, field.id, table(field.target)) ? 0 : -1;
        case FieldKind::union_value: {
            // Without a union_code callback every union gets code 1; a callback that returns 0
            // leaves both type and value absent, and the field still counts as added.
            const int code = options_.union_code ? options_.union_code(field.target) : 1;
            if (code == 0) {
                return 0;
            }
            return add_union(builder_, field.id, code, union_member(field.target, code)) ? 0 : -1;
        }
    }
    // Reached only for a kind value outside the enumerators handled above.
    return -1;
}

int table_index(const std::string& name) {
    // Linear search; the first table with a matching name wins.
    for (std::size_t i = 0; i < kTables.size(); ++i) {
        if (name == kTables[i].name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int union_index(const std::string& name) {
    for (std::size_t i = 0; i < kUnions.size(); ++i) {
        if (name == kUnions[i].name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int envelope_last_code(int envelope_index) {
    const catalog::TableInfo& envelope = kTables[static_cast<std::size_t>(envelope_index)];
    // Takes field 0 of the envelope to be its union, as envelope() does.
    return kUnions[static_cast<std::size_t>(envelope.fields[0].target)].last_code;
}

AlignedBuffer make_envelope(int envelope_index, int code, InstanceOptions options) {
    // The builder is cleared when this returns, after finish has copied the bytes out.
    ScopedBuilder builder;
    if (!builder.start()) {
        return AlignedBuffer();
    }
    InstanceBuilder instances(builder.get(), std::move(options));
    return builder.finish(instances.envelope(envelope_index, code));
}

AlignedBuffer clone_into_buffer(int table_index, const void* source, bool with_map) {
    ScopedBuilder builder;
    // The refmap lives in this frame, which outlasts the clone and finish calls; with_map makes
    // the builder use it.
    flatcc_refmap_t refmap;
    flatcc_refmap_init(&refmap);
    if (with_map) {
        flatcc_builder_set_refmap(builder.get(), &refmap);
    }
    if (!builder.start()) {
        return AlignedBuffer();
    }
    // A 0 reference from the catalog clone is turned into an empty buffer without finishing.
    const flatcc_builder_ref_t ref = kTables[static_cast<std::size_t>(table_index)].clone(builder.get(), source);
    return ref == 0 ? AlignedBuffer() : builder.finish(ref);
}

std::string compare_clone(int table_index, const void* source, const void* copy) {
    const catalog::TableInfo& info = kTables[static_cast<std::size_t>(table_index)];
    // Deprecated ids are checked first: any of them present in copy means the clone wrote a field
    // it must drop.
    for (std::size_t d = 0; d < info.deprecated_count; ++d) {
        if (runtime::field_address(copy, info.deprecated_ids[d]) != nullptr) {
            return std::string(info.name) + " deprecated id " +
                   std::to_string(info.deprecated_ids[d]) + " copied";
        }
    }
    for (std::size_t i = 0; i < info.field_count; ++i) {
        const FieldInfo& field = info.fields[i];
        if (field.kind == FieldKind::union_value) {
            const UnionPair from = field.read_union(source);
            const UnionPair to = field.read_union(copy);
            // A source union whose code names no member must come out with neither a type nor a
            // value in the copy.
            if (!names_member(field.target, from.type)) {
                if (field.read_type(copy) != 0 || field.read(copy) != nullptr) {
                    return describe(info.name, field, "union without member copied");
                }
                continue;
            }
            if (to.type != from.type) {
                return describe(info.name, field, "union code differs");
            }
            if ((from.value == nullptr) != (to.value == nullptr)) {
                return describe(info.name, field, "union value presence differs");
            }
            if (from.value != nullptr) {
                // Recurses with the member's table index, looked up by the source code.
                const int member = kUnions[static_cast<std::size_t>(field.target)].members[from.type];
                std::string inner = compare_clone(member, from.value, to.value);
                if (!inner.empty()) {
                    return inner;
                }
            }
            continue;
        }
        const std::uint8_t* const from = field.read(source);
        const std::uint8_t* const to = field.read(copy);
        if ((from == nullptr) != (to == nullptr)) {
            return describe(info.name, field, "presence differs");
        }
        if (from == nullptr) {
            continue;
        }
        if (field.kind == FieldKind::table) {
            std::string inner = compare_clone(field.target, from, to);
            if (!inner.empty()) {
                return inner;
            }
            continue;
        }
        // Scalars and structs compare field.size bytes; vectors compare length times element size,
        // so 3 elements of 4 bytes compare 12 bytes from the address read returns.
        std::size_t bytes = field.size;
        if (field.kind == FieldKind::vector) {
            const catalog::ElementInfo& element = kElements[static_cast<std::size_t>(field.target)];
            if (element.length(from) != element.length(to)) {
                return describe(info.name, field, "vector length differs");
            }
            bytes = element.length(from) * element.size;
        }
        // A byte count of 0, as for an empty vector, skips the comparison.
        if (bytes != 0 && std::memcmp(from, to, bytes) != 0) {
            return describe(info.name, field, "bytes differ");
        }
    }
    return std::string();
}

}  // namespace vantor::schema::testing
