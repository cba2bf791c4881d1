// Buffers for schema tests, fuzzing and benchmarks: an owned, 8-aligned copy
// of a finished buffer and a builder that is released with its scope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/flatcc_builder.h"
#include "runtime/flatcc_verifier.h"

namespace vantor::schema::testing {

class AlignedBuffer {
public:
    AlignedBuffer() = default;
    AlignedBuffer(const void* bytes, std::size_t size);

    const std::uint8_t* data() const {
        return reinterpret_cast<const std::uint8_t*>(words_.data());
    }
    std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(words_.data()); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // The root table named by the buffer's root offset.
    const std::uint8_t* root() const;

    // Verifies the whole buffer with a table verifier.
    int verify(flatcc_table_verifier_f* verifier) const;

    bool operator==(const AlignedBuffer& other) const;

private:
    std::vector<std::uint64_t> words_;
    std::size_t size_ = 0;
};

class ScopedBuilder {
public:
    ScopedBuilder();
    ~ScopedBuilder();
    ScopedBuilder(const ScopedBuilder&) = delete;
    ScopedBuilder& operator=(const ScopedBuilder&) = delete;

    flatcc_builder_t* get() { return &builder_; }

    // Starts a buffer without identifier; false when the builder refuses.
    bool start();

    // Ends the buffer with root and copies it out; empty when ending fails.
    AlignedBuffer finish(flatcc_builder_ref_t root);

private:
    flatcc_builder_t builder_;
};

// The address in a finished buffer of an object made with reference ref.
// References count from the buffer's end, which finishing does not move.
const std::uint8_t* address_of(const AlignedBuffer& buffer, flatcc_builder_ref_t ref);

}  // namespace vantor::schema::testing
