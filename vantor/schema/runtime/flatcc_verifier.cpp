/*
 * Checks a FlatBuffers buffer table by table. flatcc_verify_table_as_root checks the buffer itself
 * and its root offset. verify_table_at then checks each table's header, vtable and inline size,
 * and hands a descriptor to the generated table verifier tvf, which calls the field functions
 * here. Table and union fields re-enter verify_table_at with the same flatbuffers::Verifier, so
 * its depth and table counts span the whole walk. Each check returns at its first fault.
 */
#include "runtime/flatcc_verifier.h"

#include <flatbuffers/flatbuffers.h>

#include <cstring>

namespace {

using flatbuffers::soffset_t;
using flatbuffers::uoffset_t;
using flatbuffers::voffset_t;

// The root buffer's address must be a multiple of kBufferAlign, and it needs at least
// kMinBufferSize bytes, enough for the root offset and the four identifier bytes at offset 4;
// kMaxAlign caps the align argument of the field checks.
constexpr std::size_t kBufferAlign = 8;
constexpr std::size_t kMinBufferSize = 8;
constexpr std::size_t kFormatMaxSize = FLATBUFFERS_MAX_BUFFER_SIZE;
constexpr std::size_t kMaxAlign = 16;

bool is_power_of_two(std::size_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// Reads a T from any address through memcpy, then converts from the buffer's little-endian order
// to the host's.
template <typename T>
T load(const std::uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return flatbuffers::EndianScalar(value);
}

// The vtable entry of id: the field's offset in the table, 0 when absent or
// beyond the vtable.
voffset_t entry_of(const flatcc_table_verifier_descriptor_t* td, std::uint16_t id) {
    // The vtable holds vsize and tsize, then one 2-byte entry per id, so id's entry is at 4 +
    // 2*id; e.g. id 1 sits at bytes 6..7 and exists only when vsize is at least 8, else the field
    // counts as absent.
    const std::size_t at = 2 * (static_cast<std::size_t>(id) + 2);
    if (at + 2 > td->vsize) {
        return 0;
    }
    return load<voffset_t>(td->buf + td->vtable + at);
}

// A present field must end inside the table's inline bytes.
int check_field_place(const flatcc_table_verifier_descriptor_t* td, voffset_t entry,
                      std::size_t size, std::size_t align) {
    // entry is the field's offset from the table start, so the field must end by tsize; e.g. tsize
    // 12, entry 8 and size 8 give 16 > 12, which is refused.
    if (static_cast<std::size_t>(entry) + size > td->tsize) {
        return flatcc_verify_error_field_outside_table;
    }
    const std::size_t pos = td->table + entry;
    if (!td->verifier->VerifyAlignment(pos, align)) {
        return flatcc_verify_error_field_not_aligned;
    }
    if (!td->verifier->Verify(pos, size)) {
        return flatcc_verify_error_field_outside_table;
    }
    return flatcc_verify_ok;
}

// Follows the offset stored in a present reference field; 0 from the
// FlatBuffers verifier means the offset or its target is bad.
int follow_offset(const flatcc_table_verifier_descriptor_t* td, voffset_t entry,
                  std::size_t* target) {
    const int placed = check_field_place(td, entry, sizeof(uoffset_t), sizeof(uoffset_t));
    if (placed != flatcc_verify_ok) {
        return placed;
    }
    const std::size_t pos = td->table + entry;
    // VerifyOffset reads the unsigned offset at pos, checks that its target lies in the buffer,
    // and returns 0 on failure; the target is relative to the field itself, e.g. a field at 40
    // holding 24 points to 64.
    const uoffset_t offset = td->verifier->VerifyOffset(pos);
    if (offset == 0) {
        return flatcc_verify_error_offset_invalid;
    }
    *target = pos + offset;
    return flatcc_verify_ok;
}

// Decrements the verifier's depth when a table's check is over, however it
// ends.
class DepthGuard {
public:
    // Built right after VerifyComplexity has raised the depth, so every return of verify_table_at,
    // failing ones included, lowers it again through EndTable.
    explicit DepthGuard(flatbuffers::Verifier* verifier) : verifier_(verifier) {}
    ~DepthGuard() { verifier_->EndTable(); }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    flatbuffers::Verifier* verifier_;
};

int verify_table_at(flatbuffers::Verifier* verifier, const std::uint8_t* buf, std::size_t end,
                    std::size_t table, flatcc_table_verifier_f* tvf) {
    if (tvf == nullptr) {
        return flatcc_verify_error_bad_argument;
    }
    if (!verifier->Verify<soffset_t>(table)) {
        return flatcc_verify_error_table_header_invalid;
    }
    // A positive soffset puts the vtable before the table and a negative one after it; e.g. table
    // 100 with soffset 20 gives 80, and with soffset -8 gives 108. The 64-bit signed difference
    // lets a result below 0 be caught.
    const std::int64_t vtable_at =
        static_cast<std::int64_t>(table) - static_cast<std::int64_t>(load<soffset_t>(buf + table));
    // VerifyComplexity raises the counts even when it fails, so its result is kept and the guard
    // is built before testing it; returning before the guard would leave the depth too high.
    const bool deep_enough = verifier->VerifyComplexity();
    const DepthGuard guard(verifier);
    if (!deep_enough) {
        return flatcc_verify_error_nesting_too_deep;
    }
    if (vtable_at < 0 || !verifier->Verify<voffset_t>(static_cast<std::size_t>(vtable_at))) {
        return flatcc_verify_error_vtable_invalid;
    }
    const auto vtable = static_cast<std::size_t>(vtable_at);
    const voffset_t vsize = load<voffset_t>(buf + vtable);
    // A vtable needs at least its two header fields (4 bytes); one of exactly 4 bytes has no
    // entries, so every field reads as absent.
    if (vsize < 2 * sizeof(voffset_t)) {
        return flatcc_verify_error_vtable_too_short;
    }
    // vsize must be a multiple of 2, entries being 2 bytes each, and the whole vtable must lie in
    // the buffer before any entry is read.
    if (!verifier->VerifyAlignment(vsize, sizeof(voffset_t)) || !verifier->Verify(vtable, vsize)) {
        return flatcc_verify_error_vtable_invalid;
    }
    const voffset_t tsize = load<voffset_t>(buf + vtable + sizeof(voffset_t));
    // The inline table must hold at least its leading soffset and lie in the buffer; every later
    // field check is bounded by this tsize.
    if (tsize < sizeof(soffset_t) || !verifier->Verify(table, tsize)) {
        return flatcc_verify_error_table_size_invalid;
    }
    flatcc_table_verifier_descriptor_t td{verifier, buf, end, table, vtable, vsize, tsize};
    return tvf(&td);
}

}  // namespace

int flatcc_verify_field(flatcc_table_verifier_descriptor_t* td, std::uint16_t id, std::size_t size,
                        std::uint16_t align) {
    // size 0 is refused, and align must be a power of two no larger than kMaxAlign, e.g. 1, 2, 4,
    // 8 or 16.
    if (td == nullptr || size == 0 || !is_power_of_two(align) || align > kMaxAlign) {
        return flatcc_verify_error_bad_argument;
    }
    const voffset_t entry = entry_of(td, id);
    // An absent scalar or struct field is accepted; this check has no required flag.
    if (entry == 0) {
        return flatcc_verify_ok;
    }
    return check_field_place(td, entry, size, align);
}

int flatcc_verify_vector_field(flatcc_table_verifier_descriptor_t* td, std::uint16_t id,
                               int required, std::size_t elem_size, std::uint16_t align,
                               std::size_t max_count) {
    // The FlatBuffers verifier divides by the element size.
    if (td == nullptr || elem_size == 0 || !is_power_of_two(align) || align > kMaxAlign) {
        return flatcc_verify_error_bad_argument;
    }
    const voffset_t entry = entry_of(td, id);
    if (entry == 0) {
        return required ? flatcc_verify_error_required_field_missing : flatcc_verify_ok;
    }
    std::size_t vector = 0;
    const int followed = follow_offset(td, entry, &vector);
    if (followed != flatcc_verify_ok) {
        return followed;
    }
    if (!td->verifier->VerifyVectorOrString(td->buf + vector, elem_size)) {
        return flatcc_verify_error_vector_invalid;
    }
    // VerifyVectorOrString has already checked that count times elem_size fits in the buffer; only
    // then is the count compared with max_count.
    if (load<uoffset_t>(td->buf + vector) > max_count) {
        return flatcc_verify_error_vector_count_too_large;
    }
    // Elements start right after the 4-byte count, so their alignment is checked there and not at
    // the vector's start.
    if (!td->verifier->VerifyAlignment(vector + sizeof(uoffset_t), align)) {
        return flatcc_verify_error_vector_elements_not_aligned;
    }
    return flatcc_verify_ok;
}

int flatcc_verify_table_field(flatcc_table_verifier_descriptor_t* td, std::uint16_t id,
                              int required, flatcc_table_verifier_f* tvf) {
    if (td == nullptr || tvf == nullptr) {
        return flatcc_verify_error_bad_argument;
    }
    const voffset_t entry = entry_of(td, id);
    if (entry == 0) {
        return required ? flatcc_verify_error_required_field_missing : flatcc_verify_ok;
    }
    std::size_t table = 0;
    const int followed = follow_offset(td, entry, &table);
    if (followed != flatcc_verify_ok) {
        return followed;
    }
    return verify_table_at(td->verifier, td->buf, td->end, table, tvf);
}

int flatcc_verify_union_field(flatcc_table_verifier_descriptor_t* td, std::uint16_t id,
                              int required, flatcc_union_verifier_f* uvf) {
    // id 0 is refused because the type code lives in field id - 1.
    if (td == nullptr || uvf == nullptr || id == 0) {
        return flatcc_verify_error_bad_argument;
    }
    const voffset_t type_entry = entry_of(td, static_cast<std::uint16_t>(id - 1));
    const voffset_t value_entry = entry_of(td, id);
    std::uint8_t type = 0;
    if (type_entry != 0) {
        const int placed = check_field_place(td, type_entry, 1, 1);
        if (placed != flatcc_verify_ok) {
            return placed;
        }
        type = td->buf[td->table + type_entry];
    }
    // Type 0 holds nothing: a value beside it is refused, and with no value it counts as a missing
    // field.
    if (type == 0) {
        if (value_entry != 0) {
            return flatcc_verify_error_union_value_without_type;
        }
        return required ? flatcc_verify_error_required_field_missing : flatcc_verify_ok;
    }
    if (value_entry == 0) {
        return flatcc_verify_error_union_type_without_value;
    }
    std::size_t member = 0;
    const int followed = follow_offset(td, value_entry, &member);
    if (followed != flatcc_verify_ok) {
        return followed;
    }
    // uvf gets the member's position and the type code and picks how to verify the member, e.g.
    // through flatcc_verify_union_table for a table member.
    flatcc_union_verifier_descriptor_t ud{td->verifier, td->buf, td->end, member, type};
    return uvf(&ud);
}

int flatcc_verify_union_table(flatcc_union_verifier_descriptor_t* ud,
                              flatcc_table_verifier_f* tvf) {
    if (ud == nullptr || tvf == nullptr) {
        return flatcc_verify_error_bad_argument;
    }
    return verify_table_at(ud->verifier, ud->buf, ud->end, ud->member, tvf);
}

int flatcc_verify_table_as_root(const void* buf, std::size_t bufsiz, const char* fid,
                                flatcc_table_verifier_f* tvf) {
    if (buf == nullptr) {
        return flatcc_verify_error_buffer_null;
    }
    if (tvf == nullptr) {
        return flatcc_verify_error_bad_argument;
    }
    // The FlatBuffers verifier only asserts this limit.
    if (bufsiz >= kFormatMaxSize) {
        return flatcc_verify_error_buffer_too_large;
    }
    if (bufsiz < kMinBufferSize) {
        return flatcc_verify_error_buffer_too_small;
    }
    if (reinterpret_cast<std::uintptr_t>(buf) % kBufferAlign != 0) {
        return flatcc_verify_error_buffer_not_aligned;
    }
    const auto* const bytes = static_cast<const std::uint8_t*>(buf);
    // An all-zero fid skips the comparison; otherwise the four bytes after the root offset must
    // match, and they are readable because bufsiz is at least 8.
    if (fid != nullptr && (fid[0] != 0 || fid[1] != 0 || fid[2] != 0 || fid[3] != 0) &&
        std::memcmp(bytes + sizeof(uoffset_t), fid, 4) != 0) {
        return flatcc_verify_error_identifier_mismatch;
    }
    flatbuffers::Verifier verifier(bytes, bufsiz);
    // The root offset sits at position 0 and is relative to it, so its value is the root table's
    // position.
    const uoffset_t root = verifier.VerifyOffset(0);
    if (root == 0) {
        return flatcc_verify_error_offset_invalid;
    }
    return verify_table_at(&verifier, bytes, bufsiz, root, tvf);
}

// Each result value has its own text; flatcc_verify_error_count and any value out of range get the
// fallback.
const char* flatcc_verify_error_string(int error) {
    switch (error) {
        case flatcc_verify_ok: return "ok";
        case flatcc_verify_error_buffer_null: return "buffer is null";
        case flatcc_verify_error_buffer_too_small: return "buffer too small";
        case flatcc_verify_error_buffer_too_large: return "buffer too large";
        case flatcc_verify_error_buffer_not_aligned: return "buffer not aligned";
        case flatcc_verify_error_identifier_mismatch: return "buffer identifier mismatch";
        case flatcc_verify_error_bad_argument: return "bad verifier argument";
        case flatcc_verify_error_offset_invalid: return "offset invalid";
        case flatcc_verify_error_table_header_invalid: return "table header invalid";
        case flatcc_verify_error_nesting_too_deep: return "nesting too deep";
        case flatcc_verify_error_vtable_invalid: return "vtable invalid";
        case flatcc_verify_error_vtable_too_short: return "vtable too short";
        case flatcc_verify_error_table_size_invalid: return "table size invalid";
        case flatcc_verify_error_field_outside_table: return "field outside its table";
        case flatcc_verify_error_field_not_aligned: return "field not aligned";
        case flatcc_verify_error_required_field_missing: return "required field missing";
        case flatcc_verify_error_vector_invalid: return "vector invalid";
        case flatcc_verify_error_vector_count_too_large: return "vector count too large";
        case flatcc_verify_error_vector_elements_not_aligned: return "vector elements not aligned";
        case flatcc_verify_error_union_value_without_type: return "union value without type";
        case flatcc_verify_error_union_type_without_value: return "union type without value";
        default: return "unknown verifier result";
    }
}
