// The runtime under the accessors: builder refusals that the FlatBuffers
// builder would only assert, verifier checks that the FlatBuffers verifier
// leaves out, and the reference map.
#include <gtest/gtest.h>

#include <flatbuffers/base.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/flatcc_builder.h"
#include "runtime/flatcc_reader.h"
#include "runtime/flatcc_refmap.h"
#include "runtime/flatcc_verifier.h"
#include "support/raw_table.h"
#include "support/schema_buffers.h"

namespace vantor::schema {
namespace {

using testing::AlignedBuffer;
using testing::RawTable;
using testing::ScopedBuilder;

// A misuse of the builder; true when the builder refused it.
struct Misuse {
    // Becomes the test name through the instantiation's name generator.
    const char* name;
    // Runs the misuse on a fresh builder. The steps are joined by &&, so a setup call that fails
    // makes the case fail rather than pass.
    std::function<bool(flatcc_builder_t*)> refused;
};

// Makes a table with room for one field and no field set, the smallest root the tests need; it
// returns 0 if either call fails.
flatcc_builder_ref_t make_leaf(flatcc_builder_t* b) {
    if (flatcc_builder_start_table(b, 1) != 0) {
        return 0;
    }
    return flatcc_builder_end_table(b);
}

std::vector<Misuse> misuses() {
    // Starts a buffer without an identifier and a table with 4 field ids, so ids 0 to 3 are valid
    // and 4 is one past the end.
    auto in_table = [](std::function<bool(flatcc_builder_t*)> body) {
        return [body](flatcc_builder_t* b) {
            return flatcc_builder_start_buffer(b, nullptr, 0, 0) == 0 &&
                   flatcc_builder_start_table(b, 4) == 0 && body(b);
        };
    };
    // Starts only the buffer and leaves no table open.
    auto in_buffer = [](std::function<bool(flatcc_builder_t*)> body) {
        return [body](flatcc_builder_t* b) {
            return flatcc_builder_start_buffer(b, nullptr, 0, 0) == 0 && body(b);
        };
    };
    return {
        {"AddWithoutTable",
         in_buffer([](flatcc_builder_t* b) { return !flatcc_builder_table_add(b, 0, 4, 4); })},
        {"AddIdAtCount",
         in_table([](flatcc_builder_t* b) { return !flatcc_builder_table_add(b, 4, 4, 4); })},
        {"AddNegativeId",
         in_table([](flatcc_builder_t* b) { return !flatcc_builder_table_add(b, -1, 4, 4); })},
        {"AddIdTwice", in_table([](flatcc_builder_t* b) {
             // The first add of id 1 must succeed; after that, both a scalar add and an offset add
             // of the same id must be refused.
             return flatcc_builder_table_add(b, 1, 4, 4) && !flatcc_builder_table_add(b, 1, 1, 1) &&
                    !flatcc_builder_table_add_offset(b, 1);
         })},
        {"AddSizeZero",
         in_table([](flatcc_builder_t* b) { return !flatcc_builder_table_add(b, 0, 0, 1); })},
        {"AddAlignThree",
         in_table([](flatcc_builder_t* b) { return !flatcc_builder_table_add(b, 0, 3, 3); })},
        {"AddCopyOfNull", in_table([](flatcc_builder_t* b) {
             return !flatcc_builder_table_add_copy(b, 0, nullptr, 4, 4);
         })},
        {"TableBeforeBuffer", [](flatcc_builder_t* b) { return flatcc_builder_start_table(b, 1) != 0; }},
        {"TableWithNegativeCount",
         in_buffer([](flatcc_builder_t* b) { return flatcc_builder_start_table(b, -1) != 0; })},
        {"EndWithoutTable",
         in_buffer([](flatcc_builder_t* b) { return flatcc_builder_end_table(b) == 0; })},
        {"ReferenceLeftZero", in_table([](flatcc_builder_t* b) {
             // The offset slot is reserved but never written, and ending the table must fail.
             return flatcc_builder_table_add_offset(b, 0) && flatcc_builder_end_table(b) == 0;
         })},
        {"ReferenceToNothingYet", in_table([](flatcc_builder_t* b) {
             flatcc_builder_ref_t* const slot = flatcc_builder_table_add_offset(b, 0);
             // The comma operator first writes a ref that points past anything built so far, then
             // ends the table.
             return slot && (*slot = 1000000, flatcc_builder_end_table(b) == 0);
         })},
        {"TableOf64KiB", in_table([](flatcc_builder_t* b) {
             // Each add fits on its own, but 40000 + 30000 bytes exceed the 65535 that a vtable's
             // 16-bit table size can hold, so only end_table can refuse.
             return flatcc_builder_table_add(b, 0, 40000, 1) &&
                    flatcc_builder_table_add(b, 1, 30000, 1) && flatcc_builder_end_table(b) == 0;
         })},
        {"VectorOfElementSizeZero", in_buffer([](flatcc_builder_t* b) {
             const char bytes[4] = {};
             // Element size 0 with count 1.
             return flatcc_builder_create_vector(b, bytes, 1, 0, 1, 10) == 0;
         })},
        {"VectorAboveMaxCount", in_buffer([](flatcc_builder_t* b) {
             const char bytes[12] = {};
             // Count 3 against a maximum count of 2.
             return flatcc_builder_create_vector(b, bytes, 3, 4, 4, 2) == 0;
         })},
        {"VectorAlignNotDividingSize", in_buffer([](flatcc_builder_t* b) {
             const char bytes[12] = {};
             // Alignment 4 does not divide the element size 6.
             return flatcc_builder_create_vector(b, bytes, 2, 6, 4, 10) == 0;
         })},
        {"VectorOfNullData", in_buffer([](flatcc_builder_t* b) {
             // Null data for two elements.
             return flatcc_builder_create_vector(b, nullptr, 2, 4, 4, 10) == 0;
         })},
        {"VectorBeforeBuffer", [](flatcc_builder_t* b) {
             const char bytes[4] = {};
             return flatcc_builder_create_vector(b, bytes, 1, 4, 4, 10) == 0;
         }},
        {"EndBufferWithTableOpen", in_buffer([](flatcc_builder_t* b) {
             // A finished leaf is given as the root, but a second table is still open when the
             // buffer ends.
             const flatcc_builder_ref_t leaf = make_leaf(b);
             return leaf != 0 && flatcc_builder_start_table(b, 1) == 0 &&
                    flatcc_builder_end_buffer(b, leaf) == 0;
         })},
        {"EndBufferWithRootZero",
         in_buffer([](flatcc_builder_t* b) { return flatcc_builder_end_buffer(b, 0) == 0; })},
        {"StartBufferTwice",
         in_buffer([](flatcc_builder_t* b) { return flatcc_builder_start_buffer(b, nullptr, 0, 0) != 0; })},
        {"StartBufferWithFlags",
         [](flatcc_builder_t* b) { return flatcc_builder_start_buffer(b, nullptr, 0, 1) != 0; }},
        {"IdentifierPartlyZero",
         [](flatcc_builder_t* b) { return flatcc_builder_start_buffer(b, "ab\0d", 0, 0) != 0; }},
        {"MaxSizeAboveTheFormat", [](flatcc_builder_t* b) {
             // One more than the largest buffer size the FlatBuffers format allows.
             return flatcc_builder_set_max_buffer_size(b, FLATBUFFERS_MAX_BUFFER_SIZE + 1) != 0;
         }},
        {"ReservationBeyondMaxSize", [](flatcc_builder_t* b) {
             // The 60-byte field fits within 64 bytes, but the 8-byte field with alignment 8
             // cannot also fit.
             return flatcc_builder_set_max_buffer_size(b, 64) == 0 &&
                    flatcc_builder_start_buffer(b, nullptr, 0, 0) == 0 &&
                    flatcc_builder_start_table(b, 2) == 0 && flatcc_builder_table_add(b, 0, 60, 4) &&
                    !flatcc_builder_table_add(b, 1, 8, 8);
         }},
        {"VectorBeyondMaxSize", [](flatcc_builder_t* b) {
             const std::vector<char> bytes(100);
             // 100 one-byte elements cannot fit within 64 bytes.
             return flatcc_builder_set_max_buffer_size(b, 64) == 0 &&
                    flatcc_builder_start_buffer(b, nullptr, 0, 0) == 0 &&
                    flatcc_builder_create_vector(b, bytes.data(), 100, 1, 1, 1000) == 0;
         }},
    };
}

class BuilderMisuseTest : public ::testing::TestWithParam<Misuse> {};

// The builder is not started, so each case sets up exactly the state it needs, including none.
TEST_P(BuilderMisuseTest, IsRefused) {
    ScopedBuilder builder;
    EXPECT_TRUE(GetParam().refused(builder.get()));
}

INSTANTIATE_TEST_SUITE_P(Cases, BuilderMisuseTest, ::testing::ValuesIn(misuses()),
                         [](const auto& info) { return std::string(info.param.name); });

// A table verifier that reads field 0 as a vector of 6-byte elements, and
// tables that check field 0 as a nested table of their own kind.
int verify_points(flatcc_table_verifier_descriptor_t* td) {
    // Field 0, not required, read as a vector of 6-byte elements with alignment 1 and the same
    // maximum count the builder was given.
    return flatcc_verify_vector_field(td, 0, 0, 6, 1, 0x2AAAAAAA);
}
int verify_chain(flatcc_table_verifier_descriptor_t* td) {
    // Follows field 0 into a nested table that this same function checks, so a chain of tables is
    // verified one level per call.
    return flatcc_verify_table_field(td, 0, 0, &verify_chain);
}
int verify_leaf(flatcc_table_verifier_descriptor_t* td) {
    // Field 0 as a 4-byte scalar with alignment 4; tables with no fields set also pass this check
    // in the tests below.
    return flatcc_verify_field(td, 0, 4, 4);
}
int verify_outer(flatcc_table_verifier_descriptor_t* td) {
    // Field 0 is required here, and the table it points to is checked as a leaf.
    return flatcc_verify_table_field(td, 0, 1, &verify_leaf);
}

// Three elements of 6 bytes with alignment 1 take 18 bytes with no padding between them.
TEST(SchemaRuntime, SixByteElementsAreStoredUnpadded) {
    ScopedBuilder builder;
    ASSERT_TRUE(builder.start());
    const std::uint8_t points[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    // A table is open while the vector is made, as a clone makes it.
    ASSERT_EQ(flatcc_builder_start_table(builder.get(), 1), 0);
    const flatcc_builder_ref_t vec =
        flatcc_builder_create_vector(builder.get(), points, 3, 6, 1, 0x2AAAAAAA);
    ASSERT_NE(vec, 0u);
    *flatcc_builder_table_add_offset(builder.get(), 0) = vec;
    const AlignedBuffer buffer = builder.finish(flatcc_builder_end_table(builder.get()));
    ASSERT_EQ(buffer.verify(&verify_points), flatcc_verify_ok);
    // vector_elements follows field 0 of the root to the first element, and the 18 bytes read back
    // must equal the input.
    const std::uint8_t* const elements = runtime::vector_elements(buffer.root(), 0);
    ASSERT_EQ(runtime::vector_length(elements), 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(elements, elements + 18),
              std::vector<std::uint8_t>(points, points + 18));
}

TEST(SchemaRuntime, NestedTablesAreStagedAndLevelsTracked) {
    ScopedBuilder builder;
    ASSERT_TRUE(builder.start());
    ASSERT_EQ(flatcc_builder_start_table(builder.get(), 1), 0);
    // The inner table opens while the outer one is still open, and the builder keeps both, so the
    // level reads 2.
    ASSERT_EQ(flatcc_builder_start_table(builder.get(), 1), 0);
    *static_cast<std::uint32_t*>(flatcc_builder_table_add(builder.get(), 0, 4, 4)) = 5;
    EXPECT_EQ(flatcc_builder_get_level(builder.get()), 2);
    // Ending the inner table gives the ref that the outer table then stores in its field 0.
    const flatcc_builder_ref_t inner = flatcc_builder_end_table(builder.get());
    ASSERT_NE(inner, 0u);
    *flatcc_builder_table_add_offset(builder.get(), 0) = inner;
    const flatcc_builder_ref_t outer = flatcc_builder_end_table(builder.get());
    // Ending the outer table closes the last level.
    EXPECT_EQ(flatcc_builder_get_level(builder.get()), 0);
    const AlignedBuffer buffer = builder.finish(outer);
    ASSERT_EQ(buffer.verify(&verify_outer), flatcc_verify_ok);
    // referenced follows the root's field 0 offset to the inner table, whose field 0 holds the 5
    // written above.
    const std::uint8_t* const table = runtime::referenced(buffer.root(), 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(runtime::load_le<std::uint32_t>(runtime::field_address(table, 0)), 5u);
}

TEST(SchemaRuntime, IdentifierIsWrittenAndChecked) {
    ScopedBuilder builder;
    // The 4-byte identifier is given when the buffer starts.
    ASSERT_EQ(flatcc_builder_start_buffer(builder.get(), "VNT1", 0, 0), 0);
    const AlignedBuffer buffer = builder.finish(make_leaf(builder.get()));
    ASSERT_FALSE(buffer.empty());
    EXPECT_EQ(flatcc_verify_table_as_root(buffer.data(), buffer.size(), "VNT1", &verify_leaf),
              flatcc_verify_ok);
    // Any other identifier is reported as a mismatch, even though the rest of the buffer is
    // unchanged.
    EXPECT_EQ(flatcc_verify_table_as_root(buffer.data(), buffer.size(), "VNT2", &verify_leaf),
              flatcc_verify_error_identifier_mismatch);
}

TEST(SchemaRuntime, RootChecksComeBeforeAnyRead) {
    // A root table with no fields; each call below changes one argument from the passing call at
    // the end.
    const AlignedBuffer buffer = RawTable({}, 4).finish();
    EXPECT_EQ(flatcc_verify_table_as_root(nullptr, 64, nullptr, &verify_leaf),
              flatcc_verify_error_buffer_null);
    // 4 bytes hold only the root offset.
    EXPECT_EQ(flatcc_verify_table_as_root(buffer.data(), 4, nullptr, &verify_leaf),
              flatcc_verify_error_buffer_too_small);
    // Only the size is looked at: the bytes beyond the real buffer are never read.
    EXPECT_EQ(flatcc_verify_table_as_root(buffer.data(), FLATBUFFERS_MAX_BUFFER_SIZE, nullptr,
                                          &verify_leaf),
              flatcc_verify_error_buffer_too_large);
    // Moving the start by 4 bytes makes it misaligned.
    EXPECT_EQ(flatcc_verify_table_as_root(buffer.data() + 4, buffer.size() - 4, nullptr,
                                          &verify_leaf),
              flatcc_verify_error_buffer_not_aligned);
    // A null table verifier is refused as a bad argument.
    EXPECT_EQ(flatcc_verify_table_as_root(buffer.data(), buffer.size(), nullptr, nullptr),
              flatcc_verify_error_bad_argument);
    // The same arguments with a verifier pass, so each error above comes from the single argument
    // that was changed.
    EXPECT_EQ(flatcc_verify_table_as_root(buffer.data(), buffer.size(), nullptr, &verify_leaf),
              flatcc_verify_ok);
}

struct ShapeFault {
    const char* name;
    std::uint16_t vtable_size;  // 0 keeps the written size
    std::uint16_t table_size;   // as stored in the vtable; 8 bytes are laid out
    // The verifier result the case must produce.
    int expected;
};

class TableShapeFaultTest : public ::testing::TestWithParam<ShapeFault> {};

TEST_P(TableShapeFaultTest, IsReported) {
    // One entry puts field 0 at table offset 4; the vtable is 4 + 2 = 6 bytes starting at 4, and
    // the table starts at (4 + 6 + 7) / 8 * 8 = 16.
    RawTable raw({4}, 8);
    raw.set_stored_table_size(GetParam().table_size);
    if (GetParam().vtable_size != 0) {
        raw.set_vtable_size(GetParam().vtable_size);
    }
    EXPECT_EQ(raw.finish().verify(&verify_leaf), GetParam().expected);
}

// A vtable size of 2 is shorter than the vtable's own two size fields, and 7 is odd. A table size
// of 2 is below the table's 4-byte vtable offset, and 6 ends before field 0's bytes 4 to 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableShapeFaultTest,
    ::testing::Values(ShapeFault{"Sound", 0, 8, flatcc_verify_ok},
                      ShapeFault{"VtableOfTwoBytes", 2, 8, flatcc_verify_error_vtable_too_short},
                      ShapeFault{"VtableOfOddSize", 7, 8, flatcc_verify_error_vtable_invalid},
                      ShapeFault{"VtableBeyondBuffer", 4000, 8, flatcc_verify_error_vtable_invalid},
                      ShapeFault{"TableSizeBelowHeader", 0, 2, flatcc_verify_error_table_size_invalid},
                      ShapeFault{"TableBeyondBuffer", 0, 4000, flatcc_verify_error_table_size_invalid},
                      ShapeFault{"FieldBeyondTable", 0, 6, flatcc_verify_error_field_outside_table}),
    [](const auto& info) { return std::string(info.param.name); });

int verify_elements_of_size_zero(flatcc_table_verifier_descriptor_t* td) {
    // An element size of 0 is refused as a bad argument.
    return flatcc_verify_vector_field(td, 0, 0, 0, 1, 10);
}
int verify_at_most_two(flatcc_table_verifier_descriptor_t* td) {
    // Allows at most 2 elements, while 3 are stored.
    return flatcc_verify_vector_field(td, 0, 0, 4, 4, 2);
}
int verify_eight_aligned(flatcc_table_verifier_descriptor_t* td) {
    // Requires 8-aligned elements, which the stored vector does not have.
    return flatcc_verify_vector_field(td, 0, 0, 8, 8, 100);
}
int verify_required_vector(flatcc_table_verifier_descriptor_t* td) {
    // Id 1 has no entry in the one-entry vtable, so a required vector at id 1 is missing.
    return flatcc_verify_vector_field(td, 1, 1, 4, 4, 100);
}
int verify_required_table(flatcc_table_verifier_descriptor_t* td) {
    // The same holds for a required table at id 1.
    return flatcc_verify_table_field(td, 1, 1, &verify_leaf);
}

struct VectorCheck {
    const char* name;
    flatcc_table_verifier_f* verifier;
    int expected;
};

class VectorCheckTest : public ::testing::TestWithParam<VectorCheck> {};

// Field 0 holds a vector of three 8-byte elements whose count lies at a
// multiple of 8, so that the elements are only 4-aligned.
TEST_P(VectorCheckTest, IsReported) {
    RawTable raw({4}, 8);
    // A 4-byte count followed by three 8-byte elements.
    std::vector<std::uint8_t> vec(4 + 24, 0);
    vec[0] = 3;
    // append puts the count at a multiple of 8, so the elements begin 4 bytes past it; put_offset
    // then stores the distance from table offset 4 to the count.
    raw.put_offset(4, raw.append(vec, 8));
    EXPECT_EQ(raw.finish().verify(GetParam().verifier), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VectorCheckTest,
    ::testing::Values(
        VectorCheck{"ElementSizeZero", &verify_elements_of_size_zero, flatcc_verify_error_bad_argument},
        VectorCheck{"CountAboveMaximum", &verify_at_most_two, flatcc_verify_error_vector_count_too_large},
        VectorCheck{"ElementsMisaligned", &verify_eight_aligned,
                    flatcc_verify_error_vector_elements_not_aligned},
        VectorCheck{"RequiredVectorMissing", &verify_required_vector,
                    flatcc_verify_error_required_field_missing},
        VectorCheck{"RequiredTableMissing", &verify_required_table,
                    flatcc_verify_error_required_field_missing}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SchemaRuntime, NestingDepthIsBounded) {
    for (const int depth : {60, 70}) {
        ScopedBuilder builder;
        ASSERT_TRUE(builder.start());
        flatcc_builder_ref_t ref = 0;
        // Each iteration adds one level: the first table has no field set, and every later one
        // points to the table before it, so the root sits depth levels up the chain.
        for (int level = 0; level < depth; ++level) {
            ASSERT_EQ(flatcc_builder_start_table(builder.get(), 1), 0);
            if (ref != 0) {
                *flatcc_builder_table_add_offset(builder.get(), 0) = ref;
            }
            ref = flatcc_builder_end_table(builder.get());
            ASSERT_NE(ref, 0u);
        }
        const AlignedBuffer buffer = builder.finish(ref);
        // 60 levels pass and 70 fail, so the verifier's limit lies between them; the expectation
        // writes that limit as 64.
        EXPECT_EQ(buffer.verify(&verify_chain),
                  depth <= 64 ? flatcc_verify_ok : flatcc_verify_error_nesting_too_deep);
    }
}

TEST(SchemaRuntime, RefmapFindsInsertsReplacesAndClears) {
    flatcc_refmap_t refmap;
    flatcc_refmap_init(&refmap);
    const int a = 0;
    const int b = 0;
    // A key that was never inserted finds 0.
    EXPECT_EQ(flatcc_refmap_find(&refmap, &a), 0u);
    // Insert returns the ref it stored.
    EXPECT_EQ(flatcc_refmap_insert(&refmap, &a, 12), 12u);
    EXPECT_EQ(flatcc_refmap_find(&refmap, &a), 12u);
    EXPECT_EQ(flatcc_refmap_find(&refmap, &b), 0u);
    // Inserting a key again replaces its ref and returns the new one.
    EXPECT_EQ(flatcc_refmap_insert(&refmap, &a, 16), 16u);
    EXPECT_EQ(flatcc_refmap_find(&refmap, &a), 16u);
    // A ref of 0, a null key or a null map each give 0.
    EXPECT_EQ(flatcc_refmap_insert(&refmap, &b, 0), 0u);
    EXPECT_EQ(flatcc_refmap_insert(&refmap, nullptr, 4), 0u);
    EXPECT_EQ(flatcc_refmap_insert(nullptr, &b, 4), 0u);
    // After clear, a find for an earlier key gives 0.
    flatcc_refmap_clear(&refmap);
    EXPECT_EQ(flatcc_refmap_find(&refmap, &a), 0u);

    ScopedBuilder builder;
    // set_refmap returns the map it replaces, which is null the first time.
    EXPECT_EQ(flatcc_builder_set_refmap(builder.get(), &refmap), nullptr);
    EXPECT_EQ(flatcc_builder_get_refmap(builder.get()), &refmap);
    // Setting null detaches the map and returns the one that was attached.
    EXPECT_EQ(flatcc_builder_set_refmap(builder.get(), nullptr), &refmap);
}

TEST(SchemaRuntime, ResetDropsOpenTablesAndBuffer) {
    ScopedBuilder builder;
    ASSERT_TRUE(builder.start());
    ASSERT_EQ(flatcc_builder_start_table(builder.get(), 1), 0);
    // Reset with a table still open must succeed and drop both the table and the buffer.
    ASSERT_EQ(flatcc_builder_reset(builder.get()), 0);
    EXPECT_EQ(flatcc_builder_get_level(builder.get()), 0);
    EXPECT_EQ(flatcc_builder_get_buffer_size(builder.get()), 0u);
    // After the reset, the same builder can start and finish a new buffer.
    ASSERT_TRUE(builder.start());
    const AlignedBuffer buffer = builder.finish(make_leaf(builder.get()));
    EXPECT_EQ(buffer.verify(&verify_leaf), flatcc_verify_ok);
    std::vector<std::uint8_t> copy(buffer.size());
    // copy_buffer returns the destination when it is large enough for the whole buffer.
    EXPECT_EQ(flatcc_builder_copy_buffer(builder.get(), copy.data(), copy.size()), copy.data());
    // When the destination is one byte short, copy_buffer returns null.
    EXPECT_EQ(flatcc_builder_copy_buffer(builder.get(), copy.data(), copy.size() - 1), nullptr);
}

TEST(SchemaRuntime, EveryResultHasAText) {
    // Each result code below flatcc_verify_error_count must have its own text rather than the
    // fallback string.
    for (int result = 0; result < flatcc_verify_error_count; ++result) {
        EXPECT_STRNE(flatcc_verify_error_string(result), "unknown verifier result") << result;
    }
}

}  // namespace
}  // namespace vantor::schema
