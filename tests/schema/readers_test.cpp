// Field readers: lookup through short and long vtables, absent and empty
// vectors, and unions read as stored.
#include <gtest/gtest.h>

#include <vector>

#include "generated/schema_catalog.h"
#include "generated/schema_readers.h"
#include "support/raw_table.h"
#include "support/schema_buffers.h"
#include "support/schema_instances.h"

namespace vantor::schema {
namespace {

using testing::AlignedBuffer;
using testing::RawTable;
using testing::ScopedBuilder;

// Looks up SchemaTable07's catalog entry by the index that table_index reports; the tests below
// expect this entry to list 47 fields.
const catalog::TableInfo& table07() {
    return catalog::kTables[static_cast<std::size_t>(testing::table_index("SchemaTable07"))];
}

// A RawTable with no entries writes a vtable of 4 + 2 * 0 = 4 bytes, which holds only its two size
// fields, and an 8-byte table. Every field id therefore lies beyond the vtable, each reader must
// return null, and the verifier must still accept the buffer.
TEST(SchemaReaders, FourByteVtableReadsEveryFieldAbsent) {
    const AlignedBuffer buffer = RawTable({}, 8).finish();
    const auto& info = table07();
    // This is checked first, so the loop covers every field and a changed schema fails here rather
    // than as skipped reads.
    ASSERT_EQ(info.field_count, 47u);
    for (std::size_t i = 0; i < info.field_count; ++i) {
        EXPECT_EQ(info.fields[i].read(buffer.root()), nullptr) << "id " << info.fields[i].id;
    }
    EXPECT_EQ(buffer.verify(&SchemaTable07_verify_table), flatcc_verify_ok);
}

struct VtableCase {
    std::uint16_t vtable_size;
    bool field46_present;
};

class LastFieldTest : public ::testing::TestWithParam<VtableCase> {};

// Only id 46 has an entry; it is read only from a vtable of at least 98 bytes,
// and the zero entries before it read as absent.
TEST_P(LastFieldTest, EntryBeyondTheVtableIsAbsent) {
    // With 47 entries the written vtable is 4 + 2 * 47 = 98 bytes and entry 46 sits at bytes 96
    // and 97, so a stored size of 96 cuts off exactly that entry.
    std::vector<std::uint16_t> entries(47, 0);
    // Offset 4 is the first byte after the table's 4-byte vtable offset, inside the 8-byte table.
    entries[46] = 4;
    RawTable raw(entries, 8);
    raw.put<std::uint8_t>(4, 0x5A);
    // Only the stored size changes and all 47 entries are still written, so the 96 and 4 cases
    // pass only if readers go by the stored size rather than by the bytes that follow.
    raw.set_vtable_size(GetParam().vtable_size);
    const AlignedBuffer buffer = raw.finish();
    const std::uint8_t* const table = buffer.root();
    const std::uint8_t* const field = SchemaTable07_u8_46(table);
    if (GetParam().field46_present) {
        ASSERT_EQ(field, table + 4);
        EXPECT_EQ(*field, 0x5A);
    } else {
        EXPECT_EQ(field, nullptr);
    }
    const auto& info = table07();
    // Stops before the last catalog field, which the branch above checked; every other entry is
    // zero and must read as absent whatever the vtable size.
    for (std::size_t i = 0; i + 1 < info.field_count; ++i) {
        EXPECT_EQ(info.fields[i].read(table), nullptr) << "id " << info.fields[i].id;
    }
}

// 98 just covers entry 46, 96 ends one entry short, and 4 holds no entries at all.
INSTANTIATE_TEST_SUITE_P(VtableSizes, LastFieldTest,
                         ::testing::Values(VtableCase{98, true}, VtableCase{96, false},
                                           VtableCase{4, false}));

// An unset offset field and a stored zero-length vector both have length 0; only the pointer tells
// them apart.
TEST(SchemaReaders, AbsentAndEmptyVectorsDiffer) {
    ScopedBuilder builder;
    ASSERT_TRUE(builder.start());
    const std::uint8_t none = 0;
    // Zero elements of 1 byte with alignment 1; a ref of 0 would mean the builder refused, so the
    // assertion shows that an empty vector is still made.
    const flatcc_builder_ref_t empty =
        flatcc_builder_create_vector(builder.get(), &none, 0, 1, 1, 0xFFFFFFFFu);
    ASSERT_NE(empty, 0u);
    ASSERT_EQ(SchemaTable18_start(builder.get()), 0);
    // Only id 2 gets the vector; id 0 is never added, so bytes_0 reads as absent.
    flatcc_builder_ref_t* const slot = flatcc_builder_table_add_offset(builder.get(), 2);
    ASSERT_NE(slot, nullptr);
    *slot = empty;
    const AlignedBuffer buffer = builder.finish(SchemaTable18_end(builder.get()));
    ASSERT_FALSE(buffer.empty());
    ASSERT_EQ(buffer.verify(&SchemaTable18_verify_table), flatcc_verify_ok);

    const std::uint8_t* const absent = SchemaTable18_bytes_0(buffer.root());
    const std::uint8_t* const present = SchemaTable18_bytes_2(buffer.root());
    EXPECT_EQ(absent, nullptr);
    // The length helpers take a null pointer and give 0, so callers need not test for absence
    // first.
    EXPECT_EQ(Byte_vec_len(absent), 0u);
    EXPECT_EQ(vec_len(absent), 0u);
    ASSERT_NE(present, nullptr);
    EXPECT_EQ(Byte_vec_len(present), 0u);
}

TEST(SchemaReaders, VectorLengthsPerElementType) {
    ScopedBuilder builder;
    ASSERT_TRUE(builder.start());
    // Only element 0 is non-zero, holding 1 to 6, so elements[5] is its last byte and the other
    // four elements are zero.
    const std::uint8_t points[5 * 6] = {1, 2, 3, 4, 5, 6};
    const flatcc_builder_ref_t vec =
        flatcc_builder_create_vector(builder.get(), points, 5, 6, 1, 0x2AAAAAAAu);
    ASSERT_EQ(SchemaTable16_start(builder.get()), 0);
    *flatcc_builder_table_add_offset(builder.get(), 8) = vec;
    const AlignedBuffer buffer = builder.finish(SchemaTable16_end(builder.get()));
    ASSERT_EQ(buffer.verify(&SchemaTable16_verify_table), flatcc_verify_ok);
    const std::uint8_t* const elements = SchemaTable16_points_8(buffer.root());
    ASSERT_NE(elements, nullptr);
    // Both length readers return the element count, 5, not the byte size, 30.
    EXPECT_EQ(Struct6Align1_vec_len(elements), 5u);
    EXPECT_EQ(vec_len(elements), 5u);
    EXPECT_EQ(elements[0], 1);
    EXPECT_EQ(elements[5], 6);
}

// How a SchemaTable14 stores its union: a type field (or none) and a value
// field (or none); the value is a SchemaTable11.
struct UnionCase {
    const char* name;
    // Whether field id 0, the type byte, is written.
    bool type_stored;
    std::uint8_t type;
    // Whether field id 1, the offset to the member, is written.
    bool value_stored;
    // The type and value presence that detail_union must report.
    std::uint8_t expected_type;
    bool expected_value;
};

class UnionReaderTest : public ::testing::TestWithParam<UnionCase> {};

TEST_P(UnionReaderTest, ReadsThePairAsStored) {
    const UnionCase c = GetParam();
    ScopedBuilder builder;
    ASSERT_TRUE(builder.start());
    // The member table is empty and is ended before SchemaTable14 is opened, so its ref is ready
    // to store in field 1.
    ASSERT_EQ(SchemaTable11_start(builder.get()), 0);
    const flatcc_builder_ref_t member = SchemaTable11_end(builder.get());
    ASSERT_EQ(SchemaTable14_start(builder.get()), 0);
    // Field 0 is one byte with alignment 1 and holds the union's type code.
    if (c.type_stored) {
        *static_cast<std::uint8_t*>(flatcc_builder_table_add(builder.get(), 0, 1, 1)) = c.type;
    }
    if (c.value_stored) {
        *flatcc_builder_table_add_offset(builder.get(), 1) = member;
    }
    const AlignedBuffer buffer = builder.finish(SchemaTable14_end(builder.get()));
    ASSERT_FALSE(buffer.empty());
    const std::uint8_t* const table = buffer.root();

    const UnionPair pair = SchemaTable14_detail_union(table);
    EXPECT_EQ(pair.type, c.expected_type);
    EXPECT_EQ(pair.value != nullptr, c.expected_value);
    // An unwritten type field reads as 0.
    EXPECT_EQ(SchemaTable14_detail_type(table), c.type_stored ? c.type : 0);
    // The plain readers report each field as stored; only the pair ties the value to the type.
    EXPECT_EQ(SchemaTable14_detail(table) != nullptr, c.value_stored);
    if (c.expected_value) {
        // address_of turns the builder ref into its place in the finished buffer, so the pair must
        // point at the stored member itself.
        EXPECT_EQ(pair.value, testing::address_of(buffer, member));
    }
}

// A value is paired only when a non-zero code and the value are both stored. Code 0 or a missing
// type hides a stored value, while code 9 still comes back with its value, so the pair reader does
// not check the code against the union's members.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnionReaderTest,
    ::testing::Values(UnionCase{"Nothing", false, 0, false, 0, false},
                      UnionCase{"CodeZeroWithValue", true, 0, true, 0, false},
                      UnionCase{"ValueWithoutType", false, 0, true, 0, false},
                      UnionCase{"CodeWithoutValue", true, 3, false, 3, false},
                      UnionCase{"CodeAndValue", true, 3, true, 3, true},
                      UnionCase{"UnknownCodeAndValue", true, 9, true, 9, true}),
    [](const auto& info) { return std::string(info.param.name); });

// No catalog field may carry a deprecated id. A union_value field also checks the id before it,
// which in SchemaTable14 is the type field, so neither half of a union may reuse a deprecated id.
TEST(SchemaReaders, DeprecatedIdsHaveNoReader) {
    for (const auto& table : catalog::kTables) {
        for (std::size_t d = 0; d < table.deprecated_count; ++d) {
            for (std::size_t i = 0; i < table.field_count; ++i) {
                const auto& field = table.fields[i];
                EXPECT_NE(field.id, table.deprecated_ids[d]) << table.name;
                if (field.kind == catalog::FieldKind::union_value) {
                    EXPECT_NE(field.id - 1, table.deprecated_ids[d]) << table.name;
                }
            }
        }
    }
    // Pins one known case so that the loop above cannot pass merely because no table has
    // deprecated ids.
    const auto& t16 = catalog::kTables[static_cast<std::size_t>(testing::table_index("SchemaTable16"))];
    ASSERT_EQ(t16.deprecated_count, 1u);
    EXPECT_EQ(t16.deprecated_ids[0], 2);
}

}  // namespace
}  // namespace vantor::schema
