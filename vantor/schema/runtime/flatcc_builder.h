// Table builder of the schema runtime, with the names and contracts of the
// flatcc builder, over the FlatBuffers C++ builder.
//
// The FlatBuffers builder cannot hold two open tables at once, so each open
// table is staged here and emitted in one go when it ends; children (tables
// and vectors) are therefore made while their parent is still open, as the
// clone builders need. Every check that the FlatBuffers builder only asserts
// is made here, and a failing operation returns null or 0 instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "runtime/flatcc_refmap.h"

namespace vantor::schema::runtime {
class BuilderState;
}  // namespace vantor::schema::runtime

struct flatcc_builder_t {
    flatcc_builder_t();
    ~flatcc_builder_t();
    flatcc_builder_t(const flatcc_builder_t&) = delete;
    flatcc_builder_t& operator=(const flatcc_builder_t&) = delete;

    std::unique_ptr<vantor::schema::runtime::BuilderState> state;
    flatcc_refmap_t* refmap = nullptr;
};

// Prepares the builder; 0 on success, -1 when memory is short.
int flatcc_builder_init(flatcc_builder_t* builder);

// Releases everything the builder holds; init makes it usable again. The
// attached reference map is detached but not cleared.
void flatcc_builder_clear(flatcc_builder_t* builder);

// Drops the buffer under construction and every open table, keeping the
// builder's storage for the next buffer. 0 on success.
int flatcc_builder_reset(flatcc_builder_t* builder);

// Starts a buffer. identifier is null or four bytes (all zero for none, all
// non-zero otherwise); block_align must be 0 or a power of two (it is not
// used); flags must be 0. A builder makes one buffer at a time: starting a new
// one drops the previous finished buffer. 0 on success, -1 otherwise.
int flatcc_builder_start_buffer(flatcc_builder_t* builder, const char* identifier,
                                std::uint16_t block_align, int flags);

// Finishes the buffer with root as its root table. Fails with 0 while a table
// is open or when root is not a reference made in this buffer; otherwise
// returns a non-zero reference to the buffer.
flatcc_builder_ref_t flatcc_builder_end_buffer(flatcc_builder_t* builder,
                                               flatcc_builder_ref_t root);

// Opens a table with field ids 0 to count - 1. 0 on success, -1 otherwise.
int flatcc_builder_start_table(flatcc_builder_t* builder, int count);

// Emits the innermost open table and returns its reference; 0 when a
// reserved reference slot holds 0 or a reference not made in this buffer,
// when the table's inline size does not fit 16 bits, or when the buffer
// would grow beyond its maximum size.
flatcc_builder_ref_t flatcc_builder_end_table(flatcc_builder_t* builder);

// Reserves size bytes aligned to align for field id of the innermost open
// table and returns their address for the caller to fill; null when no
// table is open, id is outside the table's count or already used, size is
// 0 or beyond 0xFFFF, align is not a power of two up to 16, or the buffer
// would grow beyond its maximum size. The address stays valid only until the
// next reservation.
void* flatcc_builder_table_add(flatcc_builder_t* builder, int id, std::size_t size,
                               std::uint16_t align);

// table_add followed by a copy of size bytes from data; null on failure.
void* flatcc_builder_table_add_copy(flatcc_builder_t* builder, int id, const void* data,
                                    std::size_t size, std::uint16_t align);

// Reserves field id for a reference to a table or vector made earlier in
// this buffer; the caller stores the reference in the returned slot before
// the next reservation. Null on failure, as table_add.
flatcc_builder_ref_t* flatcc_builder_table_add_offset(flatcc_builder_t* builder, int id);

// Makes a vector of count elements copied from data. Fails with 0 when no
// buffer is open, elem_size is 0, align is not a power of two up to 16 or
// does not divide elem_size, count exceeds max_count or the format's limit,
// data is null with count > 0, or the buffer would grow too large.
flatcc_builder_ref_t flatcc_builder_create_vector(flatcc_builder_t* builder, const void* data,
                                                  std::size_t count, std::size_t elem_size,
                                                  std::uint16_t align, std::size_t max_count);

// Attaches a reference map (null detaches) and returns the one attached before.
flatcc_refmap_t* flatcc_builder_set_refmap(flatcc_builder_t* builder, flatcc_refmap_t* refmap);

// The attached reference map, or null.
flatcc_refmap_t* flatcc_builder_get_refmap(const flatcc_builder_t* builder);

// Number of tables currently open.
int flatcc_builder_get_level(const flatcc_builder_t* builder);

// Bytes emitted so far, or the size of the finished buffer.
std::size_t flatcc_builder_get_buffer_size(const flatcc_builder_t* builder);

// The finished buffer, owned by the builder and valid until the builder is
// reset, cleared or starts another buffer; null before end_buffer.
const void* flatcc_builder_get_direct_buffer(const flatcc_builder_t* builder,
                                             std::size_t* size_out);

// Copies the finished buffer into dst when it fits in size bytes; returns
// dst, or null.
void* flatcc_builder_copy_buffer(const flatcc_builder_t* builder, void* dst, std::size_t size);

// Lowers the largest size, in bytes, that the buffer under construction and
// its staged tables may reach together; the default and the ceiling are the
// format's own limit. 0 on success, -1 when size exceeds that limit.
int flatcc_builder_set_max_buffer_size(flatcc_builder_t* builder, std::size_t size);
