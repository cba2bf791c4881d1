// Table and union verifiers: the lowest failing id decides, union codes that
// name no member pass, deprecated ids are not looked at, envelope unions are
// required, and faults deep in a tree reach the root's result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generated/schema_catalog.h"
#include "generated/schema_verifiers.h"
#include "runtime/flatcc_reader.h"
#include "support/raw_table.h"
#include "support/schema_buffers.h"
#include "support/schema_instances.h"

namespace vantor::schema {
namespace {

using testing::AlignedBuffer;
using testing::RawTable;
using testing::ScopedBuilder;

const catalog::TableInfo& table_info(const char* name) {
    // The name must be in the catalog, because the -1 that table_index returns is not checked.
    return catalog::kTables[static_cast<std::size_t>(testing::table_index(name))];
}

// none keeps a valid entry, misaligned moves it off the field's alignment, and outside points past
// the table's inline bytes.
enum class Fault { none, misaligned, outside };

struct FaultCase {
    const char* name;
    Fault at3;  // a 4-byte field
    Fault at9;  // an 8-byte field
    // The verifier result the case must produce.
    int expected;
};

class LowestFailingIdTest : public ::testing::TestWithParam<FaultCase> {};

// A SchemaTable07 of 24 inline bytes with ids 3 and 9 present.
TEST_P(LowestFailingIdTest, FirstFaultInIdOrderIsReported) {
    const FaultCase c = GetParam();
    // Entries are offsets from the table start: for id 3, 12 is 4-aligned and 6 is not; for id 9,
    // 16 is 8-aligned and 4 is not; and 40 lies past the 24 inline bytes.
    auto entry = [](Fault fault, std::uint16_t good, std::uint16_t misaligned) {
        switch (fault) {
            case Fault::misaligned: return misaligned;
            case Fault::outside: return static_cast<std::uint16_t>(40);
            case Fault::none: break;
        }
        return good;
    };
    // Ten entries cover ids 0 through 9; a zero entry marks an id absent.
    std::vector<std::uint16_t> entries(10, 0);
    entries[3] = entry(c.at3, 12, 6);
    entries[9] = entry(c.at9, 16, 4);
    const AlignedBuffer buffer = RawTable(entries, 24).finish();
    EXPECT_EQ(buffer.verify(&SchemaTable07_verify_table), c.expected);
}

// The last two cases show that the id decides, not the kind of fault: with both ids broken, id 3's
// fault is returned whichever kind it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, LowestFailingIdTest,
    ::testing::Values(
        FaultCase{"NoFault", Fault::none, Fault::none, flatcc_verify_ok},
        FaultCase{"OnlyId9", Fault::none, Fault::outside, flatcc_verify_error_field_outside_table},
        FaultCase{"OnlyId3", Fault::misaligned, Fault::none, flatcc_verify_error_field_not_aligned},
        FaultCase{"Id3MisalignedId9Outside", Fault::misaligned, Fault::outside,
                  flatcc_verify_error_field_not_aligned},
        FaultCase{"Id3OutsideId9Misaligned", Fault::outside, Fault::misaligned,
                  flatcc_verify_error_field_outside_table}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnknownCode {
    const char* union_name;
    int code;
};

class UnknownCodeTest : public ::testing::TestWithParam<UnknownCode> {};

// The union verifier reads the code and nothing else.
TEST_P(UnknownCodeTest, UnionVerifierAcceptsWithoutLooking) {
    const auto& u = catalog::kUnions[static_cast<std::size_t>(
        testing::union_index(GetParam().union_name))];
    // Every field but the last, the code, is null or zero, so an ok result shows the code is
    // accepted without anything else being read.
    flatcc_union_verifier_descriptor_t ud{nullptr, nullptr, 0, 0,
                                          static_cast<std::uint8_t>(GetParam().code)};
    EXPECT_EQ(u.verify(&ud), flatcc_verify_ok);
}

// Each code here names no member of its union; 255 and 200 sit near the top of the byte range.
INSTANTIATE_TEST_SUITE_P(Codes, UnknownCodeTest,
                         ::testing::Values(UnknownCode{"SchemaUnion1", 6},
                                           UnknownCode{"SchemaUnion1", 255},
                                           UnknownCode{"SchemaUnion2", 49},
                                           UnknownCode{"SchemaUnion2", 255},
                                           UnknownCode{"SchemaUnion3", 12},
                                           UnknownCode{"SchemaUnion3", 200}),
                         [](const auto& info) {
                             // Gives test names such as SchemaUnion1Code6.
                             return std::string(info.param.union_name) + "Code" +
                                    std::to_string(info.param.code);
                         });

TEST(SchemaVerifiers, EnvelopesWithUnknownCodesPass) {
    // 49 and 12 name no member of these envelopes' unions, so make_envelope stores a SchemaTable01
    // under them.
    for (const auto& [name, code] : {std::pair<const char*, int>{"SchemaTable52", 49},
                                     {"SchemaTable53", 12}}) {
        const AlignedBuffer buffer = testing::make_envelope(testing::table_index(name), code);
        ASSERT_FALSE(buffer.empty());
        EXPECT_EQ(buffer.verify(table_info(name).verify), flatcc_verify_ok) << name;
    }
}

// How an envelope or a SchemaTable14 stores its union.
struct UnionShape {
    const char* name;
    const char* table;
    // Whether a type byte is written at id 0.
    bool type_stored;
    std::uint8_t type;
    // Whether the member offset is written at id 1.
    bool value_stored;
    int expected;
};

class UnionFieldTest : public ::testing::TestWithParam<UnionShape> {};

TEST_P(UnionFieldTest, RuntimeChecksTheTypeValuePair) {
    const UnionShape c = GetParam();
    ScopedBuilder builder;
    ASSERT_TRUE(builder.start());
    // An empty SchemaTable09, built before the outer table is opened, is the value for every shape
    // that stores one.
    ASSERT_EQ(SchemaTable09_start(builder.get()), 0);
    const flatcc_builder_ref_t member = SchemaTable09_end(builder.get());
    const auto& info = table_info(c.table);
    // Both tested tables keep the union type at id 0 and its value at id 1, the same layout
    // add_union writes (code at id - 1).
    const int value_id = 1;
    ASSERT_EQ(info.start(builder.get()), 0);
    if (c.type_stored) {
        *static_cast<std::uint8_t*>(flatcc_builder_table_add(builder.get(), value_id - 1, 1, 1)) =
            c.type;
    }
    if (c.value_stored) {
        *flatcc_builder_table_add_offset(builder.get(), value_id) = member;
    }
    const AlignedBuffer buffer = builder.finish(info.end(builder.get()));
    ASSERT_FALSE(buffer.empty());
    EXPECT_EQ(buffer.verify(info.verify), c.expected);
}

// An envelope's union is required, so no fields or code 0 fails with required_field_missing.
// SchemaTable14's optional union passes when absent or when it has code 0 and no value, but code 0
// with a value counts as a value without a type.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnionFieldTest,
    ::testing::Values(
        UnionShape{"OptionalAbsent", "SchemaTable14", false, 0, false, flatcc_verify_ok},
        UnionShape{"OptionalCodeZero", "SchemaTable14", true, 0, false, flatcc_verify_ok},
        UnionShape{"OptionalMember", "SchemaTable14", true, 1, true, flatcc_verify_ok},
        UnionShape{"OptionalUnknownCode", "SchemaTable14", true, 6, true, flatcc_verify_ok},
        UnionShape{"CodeWithoutValue", "SchemaTable14", true, 3, false,
                   flatcc_verify_error_union_type_without_value},
        UnionShape{"ValueWithoutType", "SchemaTable14", false, 0, true,
                   flatcc_verify_error_union_value_without_type},
        UnionShape{"CodeZeroWithValue", "SchemaTable14", true, 0, true,
                   flatcc_verify_error_union_value_without_type},
        UnionShape{"EnvelopeEmpty", "SchemaTable52", false, 0, false,
                   flatcc_verify_error_required_field_missing},
        UnionShape{"EnvelopeCodeZero", "SchemaTable53", true, 0, false,
                   flatcc_verify_error_required_field_missing},
        UnionShape{"EnvelopeMemberOfSameShape", "SchemaTable53", true, 1, true,
                   flatcc_verify_ok},
        UnionShape{"EnvelopeMember", "SchemaTable52", true, 2, true, flatcc_verify_ok}),
    [](const auto& info) { return std::string(info.param.name); });

struct DeprecatedCase {
    const char* table;
    std::vector<std::uint16_t> entries;
};

class DeprecatedIdTest : public ::testing::TestWithParam<DeprecatedCase> {};

// Entries under deprecated ids point outside the table and are misaligned;
// the verifier does not look at them.
TEST_P(DeprecatedIdTest, WhateverIsStoredThereIsIgnored) {
    // With 8 inline bytes, entries such as 301, 999 or 777 lie past the table, so the ok result
    // shows the verifier skips the ids holding them.
    const AlignedBuffer buffer = RawTable(GetParam().entries, 8).finish();
    EXPECT_EQ(buffer.verify(table_info(GetParam().table).verify), flatcc_verify_ok);
}

INSTANTIATE_TEST_SUITE_P(Tables, DeprecatedIdTest,
                         ::testing::Values(DeprecatedCase{"SchemaTable47", {301, 5, 7, 9, 999}},
                                           DeprecatedCase{"SchemaTable48", {3, 999}},
                                           DeprecatedCase{"SchemaTable49", {1, 3, 5, 7, 9, 11, 13}},
                                           DeprecatedCase{"SchemaTable16", {4, 0, 777}}),
                         [](const auto& info) { return std::string(info.param.table); });

TEST(SchemaVerifiers, SecondVectorAloneMustLieInsideTheBuffer) {
    // Entries {0, 0, 4} leave ids 0 and 1 absent and put id 2 at inline offset 4, so only that
    // field is present.
    RawTable inside({0, 0, 4}, 8);
    // The appended vector holds a little-endian count of 3 followed by bytes 7, 8 and 9, so all
    // its elements lie inside the buffer.
    inside.put_offset(4, inside.append({3, 0, 0, 0, 7, 8, 9}, 4));
    EXPECT_EQ(inside.finish().verify(&SchemaTable18_verify_table), flatcc_verify_ok);

    RawTable beyond({0, 0, 4}, 8);
    // The count bytes read little-endian as 1000, far beyond the 3 bytes that follow, so the
    // vector would run past the buffer's end.
    beyond.put_offset(4, beyond.append({0xE8, 0x03, 0, 0, 7, 8, 9}, 4));
    EXPECT_EQ(beyond.finish().verify(&SchemaTable18_verify_table),
              flatcc_verify_error_vector_invalid);
}

// A complete SchemaTable52 holding code 7 reaches SchemaTable15, SchemaTable14
// and SchemaTable09; a misplaced field at any depth is the root's result.
class DeepFaultTest : public ::testing::TestWithParam<int> {};

TEST_P(DeepFaultTest, FaultAtAnyDepthFailsTheRoot) {
    // Code 7 makes the envelope's value a SchemaTable15, whose child_9 is a SchemaTable14 holding
    // a SchemaTable09 in detail.
    AlignedBuffer buffer = testing::make_envelope(testing::table_index("SchemaTable52"), 7);
    ASSERT_EQ(buffer.verify(&SchemaTable52_verify_table), flatcc_verify_ok);

    const std::uint8_t* table = SchemaTable52_message(buffer.root());
    // Depth 0 faults the SchemaTable15 itself, depth 1 its SchemaTable14 child and depth 2 that
    // child's SchemaTable09.
    if (GetParam() >= 1) {
        table = SchemaTable15_child_9(table);
    }
    if (GetParam() >= 2) {
        table = SchemaTable14_detail(table);
    }
    // Move the first field's entry by one byte, off its 4-byte alignment.
    const std::uint8_t* const vtable = table - runtime::load_le<std::int32_t>(table);
    // The vtable lies at the table minus the signed offset stored at the table start. Entries
    // begin after its two 2-byte size fields, so +4 is id 0, and at depth 1 +8 is id 2, past
    // SchemaTable14's union at ids 0 and 1.
    auto* const entry = const_cast<std::uint8_t*>(vtable + 4 + 2 * (GetParam() == 1 ? 2 : 0));
    // An absent entry (0) would not move any field, so the field must be present.
    ASSERT_NE(entry[0], 0);
    // Taking 1 from a nonzero low byte cannot borrow, so a 4-aligned offset such as 8 becomes 7
    // and is no longer aligned.
    entry[0] = static_cast<std::uint8_t>(entry[0] - 1);
    // The fault in the nested table must come back as the root verifier's own result.
    EXPECT_EQ(buffer.verify(&SchemaTable52_verify_table), flatcc_verify_error_field_not_aligned);
}

INSTANTIATE_TEST_SUITE_P(Depths, DeepFaultTest, ::testing::Values(0, 1, 2));

TEST(SchemaVerifiers, EveryTruncationOfAnEnvelopeIsRefused) {
    const AlignedBuffer whole = testing::make_envelope(testing::table_index("SchemaTable52"), 7);
    ASSERT_EQ(whole.verify(&SchemaTable52_verify_table), flatcc_verify_ok);
    // Every prefix, from 0 bytes up to one byte short of the whole, must fail.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        // Size 0 builds an empty buffer, since the copy is skipped when there are no bytes.
        const AlignedBuffer cut(whole.data(), size);
        EXPECT_NE(cut.verify(&SchemaTable52_verify_table), flatcc_verify_ok) << size;
    }
}

}  // namespace
}  // namespace vantor::schema
