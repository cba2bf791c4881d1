// The generated accessors, counted and laid out against the schema's totals.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "generated/schema_catalog.h"
#include "support/schema_instances.h"

namespace vantor::schema {
namespace {

using catalog::FieldKind;
using catalog::kElements;
using catalog::kTables;
using catalog::kUnions;
using testing::table_index;
using testing::union_index;

// Pads numbers below 10 with a zero, so 7 gives "SchemaTable07" and 14 gives "SchemaTable14";
// every table lookup in these tests builds its name this way.
std::string table_name(int number) {
    return std::string("SchemaTable") + (number < 10 ? "0" : "") + std::to_string(number);
}

// Walks every field of every table once, sorting readers by field kind and counting tables whose
// clone and verify pointers are set; the totals are then pinned to the schema, so adding or
// removing any field or table changes at least one expectation.
TEST(SchemaCatalog, AccessorTotalsMatchTheSchema) {
    int field_readers = 0;
    int address_readers = 0;
    int vector_readers = 0;
    int table_readers = 0;
    int union_readers = 0;
    int table_clones = 0;
    int table_verifiers = 0;
    std::size_t deprecated = 0;
    for (const auto& table : kTables) {
        // Each table adds 0 or 1 here; expecting 53 for both means no table lacks a clone or a
        // verifier.
        table_clones += table.clone != nullptr ? 1 : 0;
        table_verifiers += table.verify != nullptr ? 1 : 0;
        // Summed per table, so dropped ids from any table feed the single total checked below.
        deprecated += table.deprecated_count;
        for (std::size_t i = 0; i < table.field_count; ++i) {
            const auto& field = table.fields[i];
            // Every field, whatever its kind, must have a plain reader; ASSERT stops the test at
            // the first one missing.
            ASSERT_NE(field.read, nullptr);
            ++field_readers;
            switch (field.kind) {
                case FieldKind::scalar:
                // Scalars and inline structs are both read by address, so they share one counter.
                case FieldKind::inline_struct: ++address_readers; break;
                case FieldKind::vector: ++vector_readers; break;
                case FieldKind::table: ++table_readers; break;
                case FieldKind::union_value:
                    ASSERT_NE(field.read_type, nullptr);
                    ASSERT_NE(field.read_union, nullptr);
                    // A union field counts twice toward field_readers, once for read and once more
                    // for its type and value readers, which must both be set.
                    ++field_readers;
                    ++union_readers;
                    break;
            }
        }
    }
    int union_clones = 0;
    int union_verifiers = 0;
    for (const auto& u : kUnions) {
        union_clones += u.clone != nullptr ? 1 : 0;
        union_verifiers += u.verify != nullptr ? 1 : 0;
    }
    int vector_clones = 0;
    for (const auto& element : kElements) {
        vector_clones += element.clone != nullptr ? 1 : 0;
    }
    // Worked total: 219 address, 14 vector, 2 table and 4 union fields make 239 fields, and the
    // extra count for each of the 4 unions brings field_readers to 243.
    EXPECT_EQ(kTables.size(), 53u);
    EXPECT_EQ(field_readers, 243);
    EXPECT_EQ(address_readers, 219);
    EXPECT_EQ(vector_readers, 14);
    EXPECT_EQ(table_readers, 2);
    EXPECT_EQ(union_readers, 4);
    EXPECT_EQ(table_clones, 53);
    EXPECT_EQ(table_verifiers, 53);
    // These count entries whose clone or verify is set, not the sizes of kUnions or kElements.
    EXPECT_EQ(union_clones, 3);
    EXPECT_EQ(union_verifiers, 3);
    EXPECT_EQ(vector_clones, 4);
    EXPECT_EQ(deprecated, 15u);
}

// Builds histograms of address-read fields: scalars by byte size, inline structs by (size, align).
// Comparing whole std::maps means that a missing, extra or resized field fails the equality.
TEST(SchemaCatalog, ScalarWidthsAndStructKinds) {
    std::map<std::uint32_t, int> scalars;
    std::map<std::pair<std::uint32_t, std::uint16_t>, int> structs;
    for (const auto& table : kTables) {
        for (std::size_t i = 0; i < table.field_count; ++i) {
            const auto& field = table.fields[i];
            if (field.kind == FieldKind::scalar) {
                ++scalars[field.size];
                // A scalar is aligned to its own size, so size and align must match for every
                // scalar.
                EXPECT_EQ(field.size, field.align);
            } else if (field.kind == FieldKind::inline_struct) {
                ++structs[{field.size, field.align}];
            }
        }
    }
    // The scalar counts 36 + 32 + 135 + 8 = 211 and the struct counts 1 + 1 + 3 + 1 + 1 + 1 = 8
    // add up to the 219 address readers of the totals test; a struct's align may be below its
    // size, such as 6 with align 1.
    EXPECT_EQ(scalars, (std::map<std::uint32_t, int>{{1, 36}, {2, 32}, {4, 135}, {8, 8}}));
    EXPECT_EQ(structs, (std::map<std::pair<std::uint32_t, std::uint16_t>, int>{
                           {{4, 2}, 1}, {{6, 1}, 1}, {{8, 2}, 3}, {{12, 4}, 1}, {{20, 4}, 1},
                           {{36, 4}, 1}}));
}

// Slot count and readers per table: field address, vector, table, unions.
struct TableShape {
    // Suffix passed to table_name, from 1 to 53.
    int number;
    // Expected table.slots, which can exceed the reader count: SchemaTable14 has 10 readers over
    // 11 slots.
    int slots;
    int addresses;
    int vectors;
    int tables;
    int unions;
};

std::vector<TableShape> table_shapes() {
    // Indexed by number minus 1: slots[6] = 47 belongs to SchemaTable07, whose 47 slots are all
    // address fields.
    const int slots[53] = {1,  1, 1, 1, 1, 1, 47, 2, 1, 1, 1, 5, 13, 11, 14, 10, 3, 3,
                           3,  2, 16, 4, 7, 3, 2, 1, 1, 9, 9, 5, 4, 20, 5, 2, 5, 2, 2,
                           2,  2, 2, 2, 2, 2, 3, 2, 2, 5, 2, 7, 1, 1, 2, 2};
    std::map<int, TableShape> rows;
    // Writes one row for each listed number, all with the same reader counts. Because rows is
    // keyed by number, the calls below may come in any order; each of 1 to 53 is listed exactly
    // once.
    auto set = [&rows, &slots](std::vector<int> numbers, int a, int v, int t, int u) {
        for (const int n : numbers) {
            rows[n] = TableShape{n, slots[n - 1], a, v, t, u};
        }
    };
    set({1, 2, 3, 4, 5, 6, 9, 10, 11, 26, 50, 51}, 1, 0, 0, 0);
    set({8, 20, 25, 34, 45, 46}, 2, 0, 0, 0);
    set({17, 19, 24, 44}, 3, 0, 0, 0);
    set({22, 31}, 4, 0, 0, 0);
    set({12, 30, 33, 35}, 5, 0, 0, 0);
    set({23}, 7, 0, 0, 0);
    set({28, 29}, 9, 0, 0, 0);
    set({13}, 13, 0, 0, 0);
    set({32}, 20, 0, 0, 0);
    set({7}, 47, 0, 0, 0);
    set({14}, 8, 1, 0, 1);
    set({15}, 12, 1, 1, 0);
    set({16}, 6, 1, 0, 1);
    set({18}, 1, 2, 0, 0);
    set({21}, 15, 0, 1, 0);
    set({27}, 0, 1, 0, 0);
    set({36, 37, 38, 39, 40, 41, 42, 43}, 1, 1, 0, 0);
    set({52, 53}, 0, 0, 0, 1);
    set({47, 48, 49}, 0, 0, 0, 0);
    // std::map iteration yields rows in ascending number, so the parameter order is stable.
    std::vector<TableShape> out;
    for (const auto& row : rows) {
        out.push_back(row.second);
    }
    return out;
}

class TableShapeTest : public ::testing::TestWithParam<TableShape> {};

// Recounts readers for one table; unlike the totals test, a union field counts once here.
TEST_P(TableShapeTest, ReadersAndSlotsMatch) {
    const TableShape shape = GetParam();
    const int index = table_index(table_name(shape.number));
    // Stops before a negative index could reach kTables.
    ASSERT_GE(index, 0);
    const auto& table = kTables[static_cast<std::size_t>(index)];
    // Slots come straight from the catalog; the four reader counts start at zero and are tallied
    // below.
    TableShape seen{shape.number, table.slots, 0, 0, 0, 0};
    for (std::size_t i = 0; i < table.field_count; ++i) {
        switch (table.fields[i].kind) {
            case FieldKind::scalar:
            case FieldKind::inline_struct: ++seen.addresses; break;
            case FieldKind::vector: ++seen.vectors; break;
            case FieldKind::table: ++seen.tables; break;
            case FieldKind::union_value: ++seen.unions; break;
        }
    }
    EXPECT_EQ(seen.slots, shape.slots);
    EXPECT_EQ(seen.addresses, shape.addresses);
    EXPECT_EQ(seen.vectors, shape.vectors);
    EXPECT_EQ(seen.tables, shape.tables);
    EXPECT_EQ(seen.unions, shape.unions);
}

// Each instance is named after its table, for example SchemaTable07, so a failure names the table.
INSTANTIATE_TEST_SUITE_P(AllTables, TableShapeTest, ::testing::ValuesIn(table_shapes()),
                         [](const auto& info) { return table_name(info.param.number); });

struct PickOrder {
    int number;
    std::vector<int> ids;
};

// Expands inclusive runs in the given order: {{1, 3}, {7, 7}} gives 1, 2, 3, 7. A run whose first
// value exceeds its second adds nothing.
std::vector<int> ids_between(std::vector<std::pair<int, int>> runs) {
    std::vector<int> out;
    for (const auto& run : runs) {
        for (int id = run.first; id <= run.second; ++id) {
            out.push_back(id);
        }
    }
    return out;
}

class PickOrderTest : public ::testing::TestWithParam<PickOrder> {};

// Compares a table's whole pick order against the listed ids, entry by entry; only a few tables
// are checked, as examples.
TEST_P(PickOrderTest, LargestAlignmentFirstThenAscendingId) {
    const PickOrder order = GetParam();
    const auto& table = kTables[static_cast<std::size_t>(table_index(table_name(order.number)))];
    // pick_order is read as field_count ids, the same length as fields.
    const std::vector<int> picks(table.pick_order, table.pick_order + table.field_count);
    EXPECT_EQ(picks, order.ids);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, PickOrderTest,
    ::testing::Values(
        PickOrder{7, ids_between({{0, 0}, {9, 9}, {14, 14}, {23, 23}, {32, 32}, {1, 5}, {8, 8},
                                  {10, 12}, {18, 22}, {24, 29}, {30, 31}, {7, 7}, {34, 45},
                                  {6, 6}, {13, 13}, {15, 17}, {33, 33}, {46, 46}})},
        PickOrder{14, ids_between({{1, 7}, {9, 10}, {8, 8}})},
        PickOrder{15, ids_between({{4, 4}, {0, 3}, {5, 13}})},
        PickOrder{16, {0, 1, 3, 5, 8, 6, 7, 9}},
        PickOrder{18, {0, 2, 1}},
        PickOrder{21, {0, 1, 2, 10, 12, 13, 14, 3, 4, 5, 6, 7, 8, 9, 11, 15}},
        PickOrder{23, ids_between({{0, 6}})},
        PickOrder{32, ids_between({{0, 0}, {2, 18}, {1, 1}, {19, 19}})}),
    [](const auto& info) { return table_name(info.param.number); });

TEST(SchemaCatalog, UnionCodesNameTheirMembers) {
    // Entry k - 1 is the table number named by code k, and code 0 is not listed. Several codes may
    // name one table: in SchemaUnion2, codes 2, 4, 6, 8 and 9 all name SchemaTable04.
    const std::map<std::string, std::vector<int>> members = {
        {"SchemaUnion1", {9, 10, 11, 12, 13}},
        {"SchemaUnion2", {8,  4,  16, 4,  21, 4,  15, 4,  4,  4,  17, 17, 17, 25, 4,  26,
                          27, 27, 23, 4,  24, 21, 19, 4,  28, 34, 29, 30, 31, 32, 33, 35,
                          51, 51, 51, 36, 37, 38, 39, 40, 41, 42, 43, 44, 44, 45, 46, 50}},
        {"SchemaUnion3", {5, 8, 16, 21, 22, 18, 6, 17, 25, 28, 23}}};
    for (const auto& [name, tables] : members) {
        const auto& u = kUnions[static_cast<std::size_t>(union_index(name))];
        // last_code must equal the list length, so codes run from 1 to last_code with no gap, for
        // example 48 for SchemaUnion2.
        ASSERT_EQ(u.last_code, static_cast<int>(tables.size())) << name;
        for (int code = 1; code <= u.last_code; ++code) {
            // members is indexed by code and holds a catalog table index, which is compared with
            // the index looked up by name.
            EXPECT_EQ(u.members[code], table_index(table_name(tables[code - 1])))
                << name << " code " << code;
        }
    }
}

TEST(SchemaCatalog, VectorElementTypes) {
    struct Expected {
        const char* name;
        std::uint32_t size;
        std::uint16_t align;
        std::uint32_t max_count;
    };
    // Each max_count is 0xFFFFFFFF divided by the element size, rounded down: 4294967295 / 4 gives
    // 0x3FFFFFFF and 4294967295 / 6 gives 0x2AAAAAAA.
    const Expected expected[] = {{"Byte", 1, 1, 0xFFFFFFFFu},
                                 {"Scalar4A", 4, 4, 0x3FFFFFFFu},
                                 {"Scalar4B", 4, 4, 0x3FFFFFFFu},
                                 {"Struct6Align1", 6, 1, 0x2AAAAAAAu}};
    // kElements is compared with expected by position, so order matters as well as contents.
    ASSERT_EQ(kElements.size(), 4u);
    for (std::size_t i = 0; i < kElements.size(); ++i) {
        EXPECT_STREQ(kElements[i].name, expected[i].name);
        EXPECT_EQ(kElements[i].size, expected[i].size);
        EXPECT_EQ(kElements[i].align, expected[i].align);
        EXPECT_EQ(kElements[i].max_count, expected[i].max_count);
    }
}

// Collects a table's name once per required field, in kTables order. The expectation therefore
// also means each of the two tables has exactly one required field and no other table has any.
TEST(SchemaCatalog, OnlyTheEnvelopeUnionsAreRequired) {
    std::vector<std::string> required;
    for (const auto& table : kTables) {
        for (std::size_t i = 0; i < table.field_count; ++i) {
            if (table.fields[i].required) {
                required.push_back(table.name);
            }
        }
    }
    EXPECT_EQ(required, (std::vector<std::string>{"SchemaTable52", "SchemaTable53"}));
}

}  // namespace
}  // namespace vantor::schema
