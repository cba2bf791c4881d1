#pragma once

// A request body's bytes in one block that grows without zero-filling, so
// that a read can land in it directly, and through realloc, so that a large
// body held in mapped pages moves without a copy.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace vandra::transports {

class BodyBytes {
 public:
  BodyBytes() = default;
  BodyBytes(BodyBytes&& other) noexcept
      : bytes_(std::move(other.bytes_)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  BodyBytes& operator=(BodyBytes&& other) noexcept {
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }
  BodyBytes(const BodyBytes&) = delete;
  BodyBytes& operator=(const BodyBytes&) = delete;

  const char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }

  // Room for `capacity` bytes in all; the bytes held stay.
  void reserve(std::size_t capacity) {
    if (capacity <= capacity_) {
      return;
    }
    void* const moved = std::realloc(bytes_.get(), capacity);
    if (moved == nullptr) {
      throw std::bad_alloc();
    }
    static_cast<void>(bytes_.release());  // realloc has freed or kept it
    bytes_.reset(static_cast<char*>(moved));
    capacity_ = capacity;
  }

  // Where the next bytes go; capacity() - size() of them fit.
  char* end() { return bytes_.get() + size_; }
  const char* end() const { return bytes_.get() + size_; }

  // `count` bytes already written at end() become part of the body.
  void grow(std::size_t count) { size_ += count; }

  // Copies `count` bytes to the end, making room when there is too little.
  void append(const char* data, std::size_t count) {
    if (count == 0) {
      return;
    }
    reserve(size_ + count);
    std::memcpy(end(), data, count);
    size_ += count;
  }

 private:
  struct Free {
    void operator()(char* bytes) const noexcept { std::free(bytes); }
  };
  std::unique_ptr<char, Free> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace vandra::transports
