// Verifies arbitrary bytes as each schema table, the two envelopes included; a buffer
// that verifies is read and cloned, with and without a reference map, and the
// clone must verify and read as its source. Anything else aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "generated/schema_catalog.h"
#include "support/schema_buffers.h"
#include "support/schema_instances.h"

namespace {

using vantor::schema::catalog::FieldKind;
using vantor::schema::catalog::kTables;
using vantor::schema::catalog::kUnions;
using vantor::schema::catalog::TableInfo;
using vantor::schema::testing::AlignedBuffer;

[[noreturn]] void fail(const TableInfo& table, const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s %s\n", table.name, what, detail.c_str());
    std::abort();
}

// A clone leaves out a union whose code names no member; when that union is
// required the copy is refused as missing it, and that is the only refusal.
int expected_clone_result(const TableInfo& table, const std::uint8_t* source) {
    for (std::size_t i = 0; i < table.field_count; ++i) {
        const auto& field = table.fields[i];
        if (field.kind == FieldKind::union_value && field.required &&
            field.read_type(source) > kUnions[static_cast<std::size_t>(field.target)].last_code) {
            return flatcc_verify_error_required_field_missing;
        }
    }
    return flatcc_verify_ok;
}

void check_table(int index, const std::vector<std::uint8_t>& bytes) {
    const TableInfo& table = kTables[static_cast<std::size_t>(index)];
    // Exactly sized, so that any read past the end is caught.
    if (flatcc_verify_table_as_root(bytes.data(), bytes.size(), nullptr, table.verify) != 0) {
        return;
    }
    const std::uint8_t* const source =
        bytes.data() + (bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                        static_cast<std::uint32_t>(bytes[3]) << 24);
    for (const bool with_map : {false, true}) {
        const AlignedBuffer copy =
            vantor::schema::testing::clone_into_buffer(index, source, with_map);
        if (copy.empty()) {
            fail(table, "clone", "failed or could not be finished on a verified buffer");
        }
        const int result = copy.verify(table.verify);
        if (result != expected_clone_result(table, source)) {
            fail(table, "clone verification:", flatcc_verify_error_string(result));
        }
        const std::string difference =
            vantor::schema::testing::compare_clone(index, source, copy.root());
        if (!difference.empty()) {
            fail(table, "clone differs:", difference);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    for (int index = 0; index < static_cast<int>(kTables.size()); ++index) {
        check_table(index, bytes);
    }
    return 0;
}
