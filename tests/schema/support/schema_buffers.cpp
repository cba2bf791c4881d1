/*
 * Copies a finished flatcc buffer into 64-bit words so its bytes start 8-aligned, and wraps a
 * flatcc builder whose init failure throws std::bad_alloc and whose clear runs on destruction. A
 * caller opens a buffer with start, builds through get(), and calls finish to end it and copy the
 * bytes out into an AlignedBuffer. address_of then maps builder references into that copy.
 */
#include "schema_buffers.h"

#include <cstring>
#include <new>

#include "runtime/flatcc_reader.h"

namespace vantor::schema::testing {

AlignedBuffer::AlignedBuffer(const void* bytes, std::size_t size)
    : words_((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t)), size_(size) {
    if (size != 0) {
        std::memcpy(words_.data(), bytes, size);
    }
}

const std::uint8_t* AlignedBuffer::root() const {
    // The first 4 bytes hold a little-endian offset from the buffer start to the root table; size
    // is not checked here.
    return data() + runtime::load_le<std::uint32_t>(data());
}

int AlignedBuffer::verify(flatcc_table_verifier_f* verifier) const {
    return flatcc_verify_table_as_root(data(), size_, nullptr, verifier);
}

bool AlignedBuffer::operator==(const AlignedBuffer& other) const {
    return size_ == other.size_ && std::memcmp(data(), other.data(), size_) == 0;
}

ScopedBuilder::ScopedBuilder() {
    if (flatcc_builder_init(&builder_) != 0) {
        throw std::bad_alloc();
    }
}

ScopedBuilder::~ScopedBuilder() {
    flatcc_builder_clear(&builder_);
}

bool ScopedBuilder::start() {
    return flatcc_builder_start_buffer(&builder_, nullptr, 0, 0) == 0;
}

AlignedBuffer ScopedBuilder::finish(flatcc_builder_ref_t root) {
    if (flatcc_builder_end_buffer(&builder_, root) == 0) {
        return AlignedBuffer();
    }
    std::size_t size = 0;
    const void* const bytes = flatcc_builder_get_direct_buffer(&builder_, &size);
    return AlignedBuffer(bytes, size);
}

const std::uint8_t* address_of(const AlignedBuffer& buffer, flatcc_builder_ref_t ref) {
    // With ref 8 in a 64-byte buffer this gives data() + 56.
    return buffer.data() + buffer.size() - ref;
}

}  // namespace vantor::schema::testing
