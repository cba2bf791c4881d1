// Writes a seed corpus of valid envelopes: every code of both envelope unions
// (and codes that name no member), with vectors of several lengths.
#include <cstdio>
#include <fstream>
#include <string>

#include "generated/schema_catalog.h"
#include "support/schema_buffers.h"
#include "support/schema_instances.h"

namespace {

using vantor::schema::testing::AlignedBuffer;
using vantor::schema::testing::InstanceOptions;

// The bytes are written unchanged. The result is false when opening or writing failed, since the
// stream then tests false.
bool write_seed(const std::string& path, const AlignedBuffer& buffer) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(buffer.data()),
              static_cast<std::streamsize>(buffer.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    int written = 0;
    // Only these two tables, the envelopes, are seeded.
    for (const char* name : {"SchemaTable52", "SchemaTable53"}) {
        const int index = vantor::schema::testing::table_index(name);
        const auto& table = vantor::schema::catalog::kTables[static_cast<std::size_t>(index)];
        const int last = vantor::schema::testing::envelope_last_code(index);
        // Codes run from 1 to last+1, so each table's final code names no union member.
        for (int code = 1; code <= last + 1; ++code) {
            // Each code gets three vector lengths, one of them empty.
            for (const std::size_t length : {0u, 1u, 3u}) {
                InstanceOptions options;
                options.vector_length = length;
                // Because length stays below 7, the seed differs for each pair. For example, code
                // 4 with length 3 gives 31.
                options.seed = static_cast<std::uint32_t>(code * 7 + length);
                // Nested unions: alternate between a member, none and an unknown code.
                options.union_code = [code](int) { return code % 3 == 0 ? 0 : code % 7; };
                const AlignedBuffer buffer =
                    vantor::schema::testing::make_envelope(index, code, options);
                // Any buffer that fails to build or verify ends the run with 1 before it is
                // written, so no unverified seed reaches the directory.
                if (buffer.empty() || buffer.verify(table.verify) != flatcc_verify_ok) {
                    std::fprintf(stderr, "%s code %d did not verify\n", name, code);
                    return 1;
                }
                // For example, table 52, code 4 and length 3 give SchemaTable52_code4_len3.bin.
                const std::string path = dir + "/" + name + "_code" + std::to_string(code) +
                                         "_len" + std::to_string(length) + ".bin";
                if (!write_seed(path, buffer)) {
                    std::fprintf(stderr, "cannot write %s\n", path.c_str());
                    return 1;
                }
                ++written;
            }
        }
    }
    std::printf("%d seeds written to %s\n", written, dir.c_str());
    return 0;
}
