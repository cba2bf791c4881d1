// Clone builders: every table kind round-trips, unions whose code names no
// member are left out, deprecated ids are not copied, shared objects are
// copied once with a reference map, and failures reach the top as 0.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "generated/schema_catalog.h"
#include "generated/schema_clone_builders.h"
#include "generated/schema_verifiers.h"
#include "runtime/flatcc_reader.h"
#include "support/schema_buffers.h"
#include "support/schema_instances.h"

namespace vantor::schema {
namespace {

using testing::AlignedBuffer;
using testing::clone_into_buffer;
using testing::InstanceBuilder;
using testing::InstanceOptions;
using testing::ScopedBuilder;

// Maps a catalog index, as returned by testing::table_index or taken from 0 to 52, to that table's
// entry.
const catalog::TableInfo& info_of(int index) {
    return catalog::kTables[static_cast<std::size_t>(index)];
}

// Verifies the builder's finished buffer where the builder keeps it, as a
// caller handing the buffer straight on would.
int verify_in_place(ScopedBuilder& builder, flatcc_table_verifier_f* verify) {
    std::size_t size = 0;
    const void* const bytes = flatcc_builder_get_direct_buffer(builder.get(), &size);
    // A null identifier makes the root check skip the file identifier; size was filled in by the
    // direct-buffer call above.
    return flatcc_verify_table_as_root(bytes, size, nullptr, verify);
}

// A table starts with a signed 32-bit offset; subtracting it from the table's address lands on the
// vtable, whose first uint16 is the vtable's own byte size. That size is 4 with no fields, plus 2
// per slot, so 7 slots give 18.
std::uint16_t vtable_size_of(const std::uint8_t* table) {
    return runtime::load_le<std::uint16_t>(table - runtime::load_le<std::int32_t>(table));
}

class EveryTableTest : public ::testing::TestWithParam<int> {};

// Builds one instance of the table and checks that source and copy both verify. It then compares
// them field by field, once without and once with a reference map.
TEST_P(EveryTableTest, CloneVerifiesAndReadsAsTheSource) {
    const int index = GetParam();
    ScopedBuilder builder;
    ASSERT_TRUE(builder.start());
    // The third option varies with index, so tables are not all built from identical settings.
    InstanceBuilder instances(builder.get(), InstanceOptions{{}, 3, 7u + index});
    const AlignedBuffer source = builder.finish(instances.table(index));
    ASSERT_FALSE(source.empty());
    ASSERT_EQ(source.verify(info_of(index).verify), flatcc_verify_ok);
    // The same finished buffer is also verified where the builder keeps it, not only in the copy
    // held by AlignedBuffer.
    EXPECT_EQ(verify_in_place(builder, info_of(index).verify), flatcc_verify_ok);

    // Both modes must produce a verifying, equal copy; the map only decides whether shared objects
    // are reused.
    for (const bool with_map : {false, true}) {
        const AlignedBuffer copy = clone_into_buffer(index, source.root(), with_map);
        ASSERT_FALSE(copy.empty()) << "map " << with_map;
        EXPECT_EQ(copy.verify(info_of(index).verify), flatcc_verify_ok);
        // compare_clone reports differences as text, and none are expected.
        EXPECT_EQ(testing::compare_clone(index, source.root(), copy.root()), "");
        // Copying a copy gives the same bytes again.
        EXPECT_EQ(clone_into_buffer(index, copy.root(), with_map), copy);
    }
}

// Range(0, 53) stops before 53, so it covers catalog indices 0 to 52.
INSTANTIATE_TEST_SUITE_P(AllTables, EveryTableTest, ::testing::Range(0, 53),
                         [](const auto& info) { return std::string(info_of(info.param).name); });

struct EnvelopeCode {
    const char* table;
    int code;
};

// For SchemaTable52, builds codes 1 to 50 plus 255, the largest one-byte code; for SchemaTable53,
// codes 1 to 13. Codes beyond a union's last_code exercise the unnamed path.
std::vector<EnvelopeCode> envelope_codes() {
    std::vector<EnvelopeCode> out;
    for (int code = 1; code <= 50; ++code) {
        out.push_back({"SchemaTable52", code});
    }
    out.push_back({"SchemaTable52", 255});
    for (int code = 1; code <= 13; ++code) {
        out.push_back({"SchemaTable53", code});
    }
    return out;
}

class EnvelopeCodeTest : public ::testing::TestWithParam<EnvelopeCode> {};

// A code that names a member is copied with it; any other code verifies, and
// the copy leaves the union out, which the required check then refuses.
TEST_P(EnvelopeCodeTest, CloneCarriesTheCodeOrLeavesTheUnionOut) {
    const EnvelopeCode c = GetParam();
    const int index = testing::table_index(c.table);
    // The envelope's first field is its union, and its target indexes kUnions.
    const auto& u = catalog::kUnions[static_cast<std::size_t>(info_of(index).fields[0].target)];
    // Codes start at 1, so a code is named exactly when it is at most last_code; with last_code
    // 11, codes 12 and 13 are unnamed.
    const bool named = c.code <= u.last_code;
    ScopedBuilder builder;
    ASSERT_TRUE(builder.start());
    InstanceBuilder instances(builder.get(), InstanceOptions{});
    // The envelope stores the given code even when no member has it, and the source still
    // verifies.
    const AlignedBuffer source = builder.finish(instances.envelope(index, c.code));
    ASSERT_EQ(source.verify(info_of(index).verify), flatcc_verify_ok);
    EXPECT_EQ(verify_in_place(builder, info_of(index).verify), flatcc_verify_ok);

    const AlignedBuffer copy = clone_into_buffer(index, source.root(), true);
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(testing::compare_clone(index, source.root(), copy.root()), "");
    // The copy keeps a named code and writes 0 for any other, dropping the value with it.
    EXPECT_EQ(info_of(index).fields[0].read_type(copy.root()), named ? c.code : 0);
    // Dropping an envelope's union leaves its required field missing, so only unnamed codes fail
    // verification.
    EXPECT_EQ(copy.verify(info_of(index).verify),
              named ? flatcc_verify_ok : flatcc_verify_error_required_field_missing);
}

INSTANTIATE_TEST_SUITE_P(Codes, EnvelopeCodeTest, ::testing::ValuesIn(envelope_codes()),
                         [](const auto& info) {
                             // Names like SchemaTable52Code255 identify the failing code.
                             return std::string(info.param.table) + "Code" +
                                    std::to_string(info.param.code);
                         });

// SchemaTable14 with its union as given, and a SchemaTable11 as the value.
AlignedBuffer table14_with(bool type_stored, std::uint8_t type, bool value_stored) {
    ScopedBuilder builder;
    // The member SchemaTable11 is ended before SchemaTable14 starts, and its reference is what
    // gets stored below. Any failed start returns an empty buffer, which the test asserts against.
    if (!builder.start() || SchemaTable11_start(builder.get()) != 0) {
        return AlignedBuffer();
    }
    const flatcc_builder_ref_t member = SchemaTable11_end(builder.get());
    // Once opened, SchemaTable14 always gets a u32 of 42 at id 2, and every successful copy is
    // checked to keep it.
    if (SchemaTable14_start(builder.get()) != 0) {
        return AlignedBuffer();
    }
    *static_cast<std::uint8_t*>(flatcc_builder_table_add(builder.get(), 2, 4, 4)) = 42;
    // Id 0 holds the one-byte union type and id 1 the offset to its value. Each is written raw and
    // only when asked, so a value under code 0, a code no member has, or a code without a value
    // can all be made.
    if (type_stored) {
        *static_cast<std::uint8_t*>(flatcc_builder_table_add(builder.get(), 0, 1, 1)) = type;
    }
    if (value_stored) {
        *flatcc_builder_table_add_offset(builder.get(), 1) = member;
    }
    return builder.finish(SchemaTable14_end(builder.get()));
}

// One case: how the union is stored in the source, whether the clone should return a nonzero
// reference, and the type the copy should hold.
struct Table14Union {
    const char* name;
    bool type_stored;
    std::uint8_t type;
    bool value_stored;
    bool clone_succeeds;
    std::uint8_t copied_type;
};

class Table14UnionTest : public ::testing::TestWithParam<Table14Union> {};

TEST_P(Table14UnionTest, UnionIsCopiedOrLeftOut) {
    const Table14Union c = GetParam();
    const AlignedBuffer source = table14_with(c.type_stored, c.type, c.value_stored);
    ASSERT_FALSE(source.empty());
    ScopedBuilder builder;
    ASSERT_TRUE(builder.start());
    // Calls the clone directly, not through clone_into_buffer, so that a 0 reference can be seen.
    const flatcc_builder_ref_t ref = SchemaTable14_clone(builder.get(), source.root());
    if (!c.clone_succeeds) {
        EXPECT_EQ(ref, 0u);
        return;
    }
    const AlignedBuffer copy = builder.finish(ref);
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(SchemaTable14_detail_type(copy.root()), c.copied_type);
    // The copy holds a value exactly when its type is nonzero: codes 0, 6 and 255 all lose the
    // value along with the type.
    EXPECT_EQ(SchemaTable14_detail(copy.root()) != nullptr, c.copied_type != 0);
    // The plain field at id 2 survives in every successful case.
    EXPECT_NE(SchemaTable14_u32_2(copy.root()), nullptr);
    EXPECT_EQ(copy.verify(&SchemaTable14_verify_table), flatcc_verify_ok);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Table14UnionTest,
    ::testing::Values(Table14Union{"Absent", false, 0, false, true, 0},
                      Table14Union{"CodeZeroWithValue", true, 0, true, true, 0},
                      Table14Union{"Member", true, 3, true, true, 3},
                      Table14Union{"UnknownCode6", true, 6, true, true, 0},
                      Table14Union{"UnknownCode255", true, 255, true, true, 0},
                      // A member clone needs a table to read: the union's
                      // reference stays 0 and the clone fails.
                      Table14Union{"CodeWithoutValue", true, 3, false, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A field operation on a builder prepared by the case; its result.
struct FieldOp {
    const char* name;
    // Prepares the builder itself and returns the operation's result. It returns 9 when setup
    // fails, a value that is neither 0 nor -1, so a broken setup never passes.
    std::function<int(flatcc_builder_t*)> run;
    int expected;
};

// Ends an empty SchemaTable09 at once, or returns 0 if it could not start.
flatcc_builder_ref_t leaf_table(flatcc_builder_t* b) {
    return SchemaTable09_start(b) == 0 ? SchemaTable09_end(b) : 0;
}

std::vector<FieldOp> field_ops() {
    // Static storage lets the lambdas below use it after field_ops returns, without capturing it.
    static const std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Starts a buffer with no identifier and then a table; true only if both succeed.
    auto open = [](flatcc_builder_t* b, int (*start)(flatcc_builder_t*)) {
        return flatcc_builder_start_buffer(b, nullptr, 0, 0) == 0 && start(b) == 0;
    };
    return {
        {"ScalarIntoOpenTable",
         [open](flatcc_builder_t* b) {
             // Copies the 4-byte scalar from bytes into a field of the open table.
             return open(b, &SchemaTable01_start) ? SchemaTable01_u32_0_clone(b, bytes) : 9;
         },
         0},
        {"ScalarWithoutTable",
         [](flatcc_builder_t* b) {
             // A buffer is open but no table is, so the field has nowhere to go.
             flatcc_builder_start_buffer(b, nullptr, 0, 0);
             return SchemaTable01_u32_0_clone(b, bytes);
         },
         -1},
        {"ScalarTwice",
         [open](flatcc_builder_t* b) {
             // The first copy must succeed before the second copy, into the same field, is tried.
             return open(b, &SchemaTable01_start) && SchemaTable01_u32_0_clone(b, bytes) == 0
                        ? SchemaTable01_u32_0_clone(b, bytes)
                        : 9;
         },
         -1},
        {"VectorAddOfNoReference",
         [open](flatcc_builder_t* b) {
             // Reference 0 stands for no object, so the add is refused.
             return open(b, &SchemaTable18_start) ? SchemaTable18_bytes_0_add(b, 0) : 9;
         },
         -1},
        {"VectorCloneThatMakesNoVector",
         [](flatcc_builder_t* b) {
             // No buffer: the vector is not made and the field fails.
             return SchemaTable18_bytes_0_clone(b, bytes + 4);
         },
         -1},
        {"TableAddOfNoReference",
         [open](flatcc_builder_t* b) {
             return open(b, &SchemaTable15_start) ? SchemaTable15_child_9_add(b, 0) : 9;
         },
         -1},
        {"TableAddOfReference",
         [](flatcc_builder_t* b) {
             // An open buffer is needed before the leaf can be made.
             if (flatcc_builder_start_buffer(b, nullptr, 0, 0) != 0) {
                 return 9;
             }
             const flatcc_builder_ref_t leaf = leaf_table(b);
             // The leaf is ended before SchemaTable15 starts, so a nonzero reference is added to
             // the open table.
             return SchemaTable15_start(b) == 0 ? SchemaTable15_child_9_add(b, leaf) : 9;
         },
         0},
        {"UnionAddOfEmptyUnion",
         [open](flatcc_builder_t* b) {
             // An empty union adds nothing and counts as success.
             return open(b, &SchemaTable14_start)
                        ? SchemaTable14_detail_add(b, SchemaUnion1_as_NONE())
                        : 9;
         },
         0},
        {"UnionAddOfNoReference",
         [open](flatcc_builder_t* b) {
             // A member code paired with reference 0 is refused.
             return open(b, &SchemaTable14_start)
                        ? SchemaTable14_detail_add(b, SchemaUnion1_as_SchemaTable11_code3(0))
                        : 9;
         },
         -1},
        {"UnionAddWithoutTable",
         [](flatcc_builder_t* b) {
             flatcc_builder_start_buffer(b, nullptr, 0, 0);
             // The leaf is valid, but no open table can take the union.
             const flatcc_builder_ref_t leaf = leaf_table(b);
             return SchemaTable14_detail_add(b, SchemaUnion1_as_SchemaTable09_code1(leaf));
         },
         -1},
        {"UnionCloneOfCodeWithoutValue",
         [open](flatcc_builder_t* b) {
             // Code 2 with no source value cannot be copied.
             return open(b, &SchemaTable14_start)
                        ? SchemaTable14_detail_clone(b, UnionPair{2, nullptr})
                        : 9;
         },
         -1},
    };
}

class FieldOpTest : public ::testing::TestWithParam<FieldOp> {};

TEST_P(FieldOpTest, ReturnsZeroOrMinusOne) {
    ScopedBuilder builder;
    // The builder is created but not started; each case starts its own buffer, or deliberately
    // does not.
    EXPECT_EQ(GetParam().run(builder.get()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldOpTest, ::testing::ValuesIn(field_ops()),
                         [](const auto& info) { return std::string(info.param.name); });

// Picks copy one field from a source table into the open one; this source is empty, so it has none
// of them.
TEST(SchemaClones, PickOfAbsentFieldAddsNothing) {
    ScopedBuilder source_builder;
    ASSERT_TRUE(source_builder.start());
    ASSERT_EQ(SchemaTable15_start(source_builder.get()), 0);
    const AlignedBuffer source = source_builder.finish(SchemaTable15_end(source_builder.get()));

    ScopedBuilder builder;
    ASSERT_TRUE(builder.start());
    ASSERT_EQ(SchemaTable15_start(builder.get()), 0);
    // A pick of an absent field still returns 0, for scalar, vector and table fields alike.
    EXPECT_EQ(SchemaTable15_u64_4_pick(builder.get(), source.root()), 0);
    EXPECT_EQ(SchemaTable15_samples_8_pick(builder.get(), source.root()), 0);
    EXPECT_EQ(SchemaTable15_child_9_pick(builder.get(), source.root()), 0);
    const AlignedBuffer copy = builder.finish(SchemaTable15_end(builder.get()));
    // A 4-byte vtable holds no field slots, so none of the three picks wrote anything.
    EXPECT_EQ(vtable_size_of(copy.root()), 4);
}

// Union clones return a code and a reference rather than failing: code 0 gives {0, 0}, and code
// 12, past SchemaUnion3's last code, gives type 0.
TEST(SchemaClones, UnionCloneResults) {
    ScopedBuilder builder;
    ASSERT_TRUE(builder.start());
    const UnionRef none = SchemaUnion2_clone(builder.get(), UnionPair{0, nullptr});
    EXPECT_EQ(none.type, 0);
    EXPECT_EQ(none.value, 0u);
    const UnionRef unknown = SchemaUnion3_clone(builder.get(), UnionPair{12, nullptr});
    EXPECT_EQ(unknown.type, 0);
    // Code 4 with a null value keeps type 4 with reference 0. A field clone given the same kind of
    // pair returns -1, and a table clone with such a union returns 0.
    const UnionRef missing = SchemaUnion1_clone(builder.get(), UnionPair{4, nullptr});
    EXPECT_EQ(missing.type, 4);
    EXPECT_EQ(missing.value, 0u);
    // constexpr and static_assert check at compile time that the member constructor stores code
    // and reference unchanged.
    constexpr UnionRef made = SchemaUnion2_as_SchemaTable04_code9(77);
    static_assert(made.type == 9 && made.value == 77, "constructor keeps code and reference");
}

// Id 2 of SchemaTable16 is deprecated, so both values are written raw; they differ only to show
// which one the copy kept.
TEST(SchemaClones, DeprecatedIdOfTable16IsNotCopied) {
    ScopedBuilder builder;
    ASSERT_TRUE(builder.start());
    ASSERT_EQ(SchemaTable16_start(builder.get()), 0);
    *static_cast<std::uint32_t*>(flatcc_builder_table_add(builder.get(), 2, 4, 4)) = 0xDEAD;
    *static_cast<std::uint32_t*>(flatcc_builder_table_add(builder.get(), 3, 4, 4)) = 0xBEEF;
    const AlignedBuffer source = builder.finish(SchemaTable16_end(builder.get()));
    // The source does hold id 2, so its absence from the copy comes from the clone.
    ASSERT_NE(runtime::field_address(source.root(), 2), nullptr);

    const AlignedBuffer copy =
        clone_into_buffer(testing::table_index("SchemaTable16"), source.root(), false);
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(runtime::field_address(copy.root(), 2), nullptr);
    ASSERT_NE(SchemaTable16_u32_3(copy.root()), nullptr);
    // The live neighbour at id 3 keeps its value.
    EXPECT_EQ(runtime::load_le<std::uint32_t>(SchemaTable16_u32_3(copy.root())), 0xBEEFu);
}

class DeprecatedTableTest : public ::testing::TestWithParam<int> {};

// For the fully deprecated tables 47 to 49, a source with every slot set copies to a table with no
// fields. For example, SchemaTable49's 7 slots give an 18-byte vtable that shrinks to 4.
TEST_P(DeprecatedTableTest, CloneIsAnEmptyTable) {
    const int index = GetParam();
    const int slots = info_of(index).slots;
    ScopedBuilder builder;
    ASSERT_TRUE(builder.start());
    ASSERT_EQ(info_of(index).start(builder.get()), 0);
    // These tables have no readers, so each slot gets one raw byte.
    for (int id = 0; id < slots; ++id) {
        *static_cast<std::uint8_t*>(flatcc_builder_table_add(builder.get(), id, 1, 1)) = 0xAB;
    }
    const AlignedBuffer source = builder.finish(info_of(index).end(builder.get()));
    ASSERT_EQ(vtable_size_of(source.root()), 4 + 2 * slots);

    const AlignedBuffer copy = clone_into_buffer(index, source.root(), false);
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(vtable_size_of(copy.root()), 4);
    EXPECT_EQ(copy.verify(info_of(index).verify), flatcc_verify_ok);
}

INSTANTIATE_TEST_SUITE_P(Tables, DeprecatedTableTest,
                         ::testing::Values(testing::table_index("SchemaTable47"),
                                           testing::table_index("SchemaTable48"),
                                           testing::table_index("SchemaTable49")),
                         [](const auto& info) { return std::string(info_of(info.param).name); });

// An empty SchemaTable52 has no union, so it is finished without verification. The copy is just as
// empty and fails the required check the same way.
TEST(SchemaClones, EmptyTableIsCopiedWithoutItsRequiredUnion) {
    ScopedBuilder builder;
    ASSERT_TRUE(builder.start());
    ASSERT_EQ(SchemaTable52_start(builder.get()), 0);
    const AlignedBuffer source = builder.finish(SchemaTable52_end(builder.get()));
    const AlignedBuffer copy =
        clone_into_buffer(testing::table_index("SchemaTable52"), source.root(), false);
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(SchemaTable52_message_type(copy.root()), 0);
    EXPECT_EQ(copy.verify(&SchemaTable52_verify_table), flatcc_verify_error_required_field_missing);
}

// An empty vector at id 0 must stay present with length 0, while id 2, never set, must stay
// absent; the two states must not merge.
TEST(SchemaClones, EmptyAndAbsentVectorsKeepTheirState) {
    ScopedBuilder builder;
    ASSERT_TRUE(builder.start());
    const flatcc_builder_ref_t empty =
        flatcc_builder_create_vector(builder.get(), nullptr, 0, 1, 1, 0xFFFFFFFFu);
    ASSERT_EQ(SchemaTable18_start(builder.get()), 0);
    *flatcc_builder_table_add_offset(builder.get(), 0) = empty;
    const AlignedBuffer source = builder.finish(SchemaTable18_end(builder.get()));

    const AlignedBuffer copy =
        clone_into_buffer(testing::table_index("SchemaTable18"), source.root(), false);
    ASSERT_FALSE(copy.empty());
    ASSERT_NE(SchemaTable18_bytes_0(copy.root()), nullptr);
    EXPECT_EQ(Byte_vec_len(SchemaTable18_bytes_0(copy.root())), 0u);
    EXPECT_EQ(SchemaTable18_bytes_2(copy.root()), nullptr);
}

// With a map, cloning the same source again returns the first reference and appends no bytes.
// Without one, a second copy is appended and the buffer grows.
TEST(SchemaClones, SecondCloneWithMapAddsNothing) {
    ScopedBuilder source_builder;
    ASSERT_TRUE(source_builder.start());
    InstanceBuilder instances(source_builder.get(), InstanceOptions{});
    const AlignedBuffer source =
        source_builder.finish(instances.table(testing::table_index("SchemaTable15")));

    for (const bool with_map : {true, false}) {
        ScopedBuilder builder;
        flatcc_refmap_t refmap;
        flatcc_refmap_init(&refmap);
        // The map, or null for none, is set before the buffer starts.
        flatcc_builder_set_refmap(builder.get(), with_map ? &refmap : nullptr);
        ASSERT_TRUE(builder.start());
        const flatcc_builder_ref_t first = SchemaTable15_clone(builder.get(), source.root());
        const std::size_t size = flatcc_builder_get_buffer_size(builder.get());
        const flatcc_builder_ref_t second = SchemaTable15_clone(builder.get(), source.root());
        ASSERT_NE(first, 0u);
        ASSERT_NE(second, 0u);
        if (with_map) {
            EXPECT_EQ(second, first);
            EXPECT_EQ(flatcc_builder_get_buffer_size(builder.get()), size);
        } else {
            EXPECT_NE(second, first);
            EXPECT_GT(flatcc_builder_get_buffer_size(builder.get()), size);
        }
        // Level 0 means every table the clones opened was closed.
        EXPECT_EQ(flatcc_builder_get_level(builder.get()), 0);
    }
}

// One SchemaTable12 reached as two members of SchemaUnion1 (as a SchemaTable09
// and as itself) through one map: each member type gets its own copy, and
// reaching it again as either type reuses that copy.
TEST(SchemaClones, OneTableAsTwoMemberTypesIsCopiedOncePerType) {
    // In SchemaUnion1, code 1 names SchemaTable09 and code 4 names SchemaTable12, so the same
    // source is copied once under each.
    const int index = testing::table_index("SchemaTable12");
    ScopedBuilder source_builder;
    ASSERT_TRUE(source_builder.start());
    InstanceBuilder instances(source_builder.get(), InstanceOptions{});
    const AlignedBuffer source = source_builder.finish(instances.table(index));
    ASSERT_EQ(source.verify(&SchemaTable12_verify_table), flatcc_verify_ok);

    ScopedBuilder builder;
    flatcc_refmap_t refmap;
    flatcc_refmap_init(&refmap);
    flatcc_builder_set_refmap(builder.get(), &refmap);
    ASSERT_TRUE(builder.start());
    const UnionRef narrow = SchemaUnion1_clone(builder.get(), UnionPair{1, source.root()});
    const UnionRef full = SchemaUnion1_clone(builder.get(), UnionPair{4, source.root()});
    ASSERT_NE(narrow.value, 0u);
    ASSERT_NE(full.value, 0u);
    // The two member types produce distinct copies.
    EXPECT_NE(full.value, narrow.value);
    EXPECT_EQ(SchemaUnion1_clone(builder.get(), UnionPair{1, source.root()}).value, narrow.value);
    EXPECT_EQ(SchemaUnion1_clone(builder.get(), UnionPair{4, source.root()}).value, full.value);
    // The SchemaTable12 copy becomes the root; the narrower copy stays in the buffer,
    // unreferenced.
    const AlignedBuffer copy = builder.finish(full.value);
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(copy.verify(&SchemaTable12_verify_table), flatcc_verify_ok);
    EXPECT_EQ(testing::compare_clone(index, source.root(), copy.root()), "");
}

// Two SchemaTable15 that point at one SchemaTable14, and a SchemaTable18
// whose two fields point at one vector.
TEST(SchemaClones, SharedChildrenAreCopiedOnceWithAMap) {
    ScopedBuilder source_builder;
    ASSERT_TRUE(source_builder.start());
    InstanceBuilder instances(source_builder.get(), InstanceOptions{});
    // The child is made once, and its reference is stored in both parents.
    const flatcc_builder_ref_t child = instances.table(testing::table_index("SchemaTable14"));
    flatcc_builder_ref_t parents[2] = {0, 0};
    for (auto& parent : parents) {
        ASSERT_EQ(SchemaTable15_start(source_builder.get()), 0);
        *flatcc_builder_table_add_offset(source_builder.get(), 9) = child;
        parent = SchemaTable15_end(source_builder.get());
    }
    const std::uint8_t bytes[] = {1, 2, 3};
    // One 3-byte vector, stored at ids 0 and 2 of a SchemaTable18.
    const flatcc_builder_ref_t vec =
        flatcc_builder_create_vector(source_builder.get(), bytes, 3, 1, 1, 0xFFFFFFFFu);
    ASSERT_EQ(SchemaTable18_start(source_builder.get()), 0);
    *flatcc_builder_table_add_offset(source_builder.get(), 0) = vec;
    *flatcc_builder_table_add_offset(source_builder.get(), 2) = vec;
    const flatcc_builder_ref_t pair = SchemaTable18_end(source_builder.get());
    // Only parents[0] is the root; parents[1] and pair are reached through address_of.
    const AlignedBuffer source = source_builder.finish(parents[0]);
    ASSERT_FALSE(source.empty());

    for (const bool with_map : {true, false}) {
        ScopedBuilder builder;
        flatcc_refmap_t refmap;
        flatcc_refmap_init(&refmap);
        flatcc_builder_set_refmap(builder.get(), with_map ? &refmap : nullptr);
        ASSERT_TRUE(builder.start());
        const flatcc_builder_ref_t a =
            SchemaTable15_clone(builder.get(), testing::address_of(source, parents[0]));
        const flatcc_builder_ref_t b =
            SchemaTable15_clone(builder.get(), testing::address_of(source, parents[1]));
        const flatcc_builder_ref_t c =
            SchemaTable18_clone(builder.get(), testing::address_of(source, pair));
        ASSERT_NE(a, 0u);
        ASSERT_NE(b, 0u);
        ASSERT_NE(c, 0u);
        // Distinct parents always give distinct copies; only their shared children may merge.
        EXPECT_NE(a, b);
        const AlignedBuffer copy = builder.finish(a);
        const auto* const child_a = SchemaTable15_child_9(testing::address_of(copy, a));
        const auto* const child_b = SchemaTable15_child_9(testing::address_of(copy, b));
        const auto* const pair_copy = testing::address_of(copy, c);
        // Shared children stay shared only with a map; without one, each is copied again.
        EXPECT_EQ(child_a == child_b, with_map);
        EXPECT_EQ(SchemaTable18_bytes_0(pair_copy) == SchemaTable18_bytes_2(pair_copy), with_map);
        // The second parent's copy must still match its own source.
        EXPECT_EQ(testing::compare_clone(testing::table_index("SchemaTable15"),
                                         testing::address_of(source, parents[1]),
                                         testing::address_of(copy, b)),
                  "");
    }
}

// An empty vector made right after a table whose vtable was shared with an
// earlier table has its first element at that table's address; the map must
// still tell the two apart.
TEST(SchemaClones, EmptyVectorBesideATableIsNotMistakenForIt) {
    ScopedBuilder source_builder;
    ASSERT_TRUE(source_builder.start());
    flatcc_builder_ref_t child = 0;
    // Two identical SchemaTable14 are made so the second can share the first's vtable; child keeps
    // the second.
    for (int copy = 0; copy < 2; ++copy) {
        ASSERT_EQ(SchemaTable14_start(source_builder.get()), 0);
        *static_cast<std::uint32_t*>(flatcc_builder_table_add(source_builder.get(), 3, 4, 4)) = 9;
        child = SchemaTable14_end(source_builder.get());
    }
    // Zero elements of 4 bytes each, made right after that table.
    const flatcc_builder_ref_t empty =
        flatcc_builder_create_vector(source_builder.get(), nullptr, 0, 4, 4, 0x3FFFFFFFu);
    ASSERT_EQ(SchemaTable15_start(source_builder.get()), 0);
    *flatcc_builder_table_add_offset(source_builder.get(), 8) = empty;
    *flatcc_builder_table_add_offset(source_builder.get(), 9) = child;
    const AlignedBuffer source = source_builder.finish(SchemaTable15_end(source_builder.get()));
    ASSERT_EQ(source.verify(&SchemaTable15_verify_table), flatcc_verify_ok);
    // This precondition shows the collision: both fields resolve to one address in the source.
    ASSERT_EQ(SchemaTable15_samples_8(source.root()), SchemaTable15_child_9(source.root()));

    const AlignedBuffer copy =
        clone_into_buffer(testing::table_index("SchemaTable15"), source.root(), true);
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(copy.verify(&SchemaTable15_verify_table), flatcc_verify_ok);
    EXPECT_EQ(testing::compare_clone(testing::table_index("SchemaTable15"), source.root(),
                                     copy.root()),
              "");
}

// With every size limit below what the copy needs, some reservation at some
// depth fails and the whole clone is 0; from that size on it succeeds.
TEST(SchemaClones, ReservationFailureAtAnyDepthFailsTheClone) {
    // The envelope is built once; each limit below clones it into a fresh builder.
    const int envelope = testing::table_index("SchemaTable52");
    const AlignedBuffer source = testing::make_envelope(envelope, 7);
    ASSERT_EQ(source.verify(&SchemaTable52_verify_table), flatcc_verify_ok);

    for (const bool with_map : {false, true}) {
        std::size_t first_success = 0;
        // Tries limits from 0 upward, up to four times the source size, and stops at the first
        // that clones. A fresh builder and map for each attempt keep earlier failures from
        // carrying over.
        for (std::size_t limit = 0; limit < 4 * source.size() && first_success == 0; ++limit) {
            ScopedBuilder builder;
            flatcc_refmap_t refmap;
            flatcc_refmap_init(&refmap);
            flatcc_builder_set_refmap(builder.get(), with_map ? &refmap : nullptr);
            ASSERT_EQ(flatcc_builder_set_max_buffer_size(builder.get(), limit), 0);
            ASSERT_TRUE(builder.start());
            const flatcc_builder_ref_t ref = SchemaTable52_clone(builder.get(), source.root());
            if (ref == 0) {
                // A failed attempt is discarded together with its builder.
                continue;
            }
            first_success = limit;
            // A successful clone leaves no table open.
            EXPECT_EQ(flatcc_builder_get_level(builder.get()), 0);
        }
        ASSERT_GT(first_success, 0u);
        // Every smaller limit failed above; a larger one keeps succeeding.
        ScopedBuilder builder;
        // A limit 64 bytes above the first success must also work, and its result must verify and
        // match.
        ASSERT_EQ(flatcc_builder_set_max_buffer_size(builder.get(), first_success + 64), 0);
        ASSERT_TRUE(builder.start());
        const flatcc_builder_ref_t ref = SchemaTable52_clone(builder.get(), source.root());
        const AlignedBuffer copy = builder.finish(ref);
        ASSERT_FALSE(copy.empty());
        EXPECT_EQ(copy.verify(&SchemaTable52_verify_table), flatcc_verify_ok);
        EXPECT_EQ(testing::compare_clone(envelope, source.root(), copy.root()), "");
    }
}

// A clone that fails partway returns 0 without closing the tables it opened, so the builder cannot
// end the buffer afterwards.
TEST(SchemaClones, FailedCloneLeavesItsTablesOpen) {
    const AlignedBuffer source = testing::make_envelope(testing::table_index("SchemaTable52"), 7);

    ScopedBuilder builder;
    ASSERT_TRUE(builder.start());
    // Enough for the outer tables to open, not for the vectors and leaves.
    ASSERT_EQ(flatcc_builder_set_max_buffer_size(builder.get(), 40), 0);
    EXPECT_EQ(SchemaTable52_clone(builder.get(), source.root()), 0u);
    // Open levels remain from the failed clone.
    EXPECT_GT(flatcc_builder_get_level(builder.get()), 0);
    // Ending the buffer then yields reference 0.
    EXPECT_EQ(flatcc_builder_end_buffer(builder.get(), 1), 0u);
}

// The builder is never started: table and vector clones return 0, the union clone keeps the
// source's code 1 with reference 0, and a null source also gives 0.
TEST(SchemaClones, NothingIsMadeWithoutAnOpenBuffer) {
    ScopedBuilder source_builder;
    ASSERT_TRUE(source_builder.start());
    InstanceBuilder instances(source_builder.get(), InstanceOptions{});
    const AlignedBuffer source =
        source_builder.finish(instances.table(testing::table_index("SchemaTable14")));

    ScopedBuilder builder;
    EXPECT_EQ(SchemaTable14_clone(builder.get(), source.root()), 0u);
    EXPECT_EQ(Struct6Align1_vec_clone(builder.get(), SchemaTable14_points_9(source.root())), 0u);
    const UnionRef member =
        SchemaUnion1_clone(builder.get(), SchemaTable14_detail_union(source.root()));
    // The code is copied even though the member could not be made.
    EXPECT_EQ(member.type, 1);
    EXPECT_EQ(member.value, 0u);
    EXPECT_EQ(SchemaTable14_clone(builder.get(), nullptr), 0u);
}

}  // namespace
}  // namespace vantor::schema
