/*
 * Result is a tagged union: hasValue_ says whether value_ or error_ is alive, each constructor
 * builds exactly one of them with placement new, and destroy() runs the matching destructor.
 * Assignment destroys the current alternative and constructs the new one rather than assigning
 * across alternatives. Result<void> uses the same scheme with only the error member.
 */
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "tesri/sdk/types/error.h"

namespace tesri::sdk {

// Value-or-error outcome of a library operation that can fail. Operations
// returning a Result never throw: the caller checks hasValue() and then reads
// either value() or error(). Reading the alternative that is not live is a
// precondition violation, as with an unchecked optional.
template <typename T>
class Result {
 public:
  using value_type = T;
  using error_type = Error<int>;

  // These constructors are not explicit, so a function returning Result<T> can return a T or an
  // Error<int> (such as makeError's) directly.
  Result(const T& value) : hasValue_(true) { new (&value_) T(value); }
  Result(T&& value) noexcept(std::is_nothrow_move_constructible_v<T>) : hasValue_(true) {
    new (&value_) T(std::move(value));
  }
  Result(const error_type& error) : hasValue_(false) { new (&error_) error_type(error); }
  Result(error_type&& error) noexcept : hasValue_(false) { new (&error_) error_type(std::move(error)); }

  Result(const Result& other) : hasValue_(other.hasValue_) {
    if (hasValue_) {
      new (&value_) T(other.value_);
    } else {
      new (&error_) error_type(other.error_);
    }
  }
  Result(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T>) : hasValue_(other.hasValue_) {
    if (hasValue_) {
      new (&value_) T(std::move(other.value_));
    } else {
      new (&error_) error_type(std::move(other.error_));
    }
  }
  // Copying into a temporary first means a throwing T copy constructor leaves *this untouched;
  // only then is the old alternative destroyed and the copy moved in.
  Result& operator=(const Result& other) {
    if (this != &other) {
      Result copy(other);
      destroy();
      constructFrom(std::move(copy));
    }
    return *this;
  }
  Result& operator=(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (this != &other) {
      // The self-assignment check matters: without it, destroying *this first would also destroy
      // the source.
      destroy();
      constructFrom(std::move(other));
    }
    return *this;
  }
  ~Result() { destroy(); }

  bool hasValue() const noexcept { return hasValue_; }
  explicit operator bool() const noexcept { return hasValue_; }

  T& value() & noexcept { return value_; }
  const T& value() const& noexcept { return value_; }
  // When called on an rvalue (std::move(r).value()), this hands out the value for moving; none of
  // the overloads check hasValue_.
  T&& value() && noexcept { return std::move(value_); }

  const error_type& error() const noexcept { return error_; }

 private:
  void destroy() noexcept {
    if (hasValue_) {
      value_.~T();
    } else {
      error_.~error_type();
    }
  }
  // Precondition: the storage holds no live alternative, so callers run destroy() first. hasValue_
  // is set before construction so that a later destroy() picks the right destructor.
  void constructFrom(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    hasValue_ = other.hasValue_;
    if (hasValue_) {
      new (&value_) T(std::move(other.value_));
    } else {
      new (&error_) error_type(std::move(other.error_));
    }
  }

  // An anonymous union with a non-trivial member never constructs or destroys that member on its
  // own, which is why ~Result calls destroy().
  union {
    T value_;
    error_type error_;
  };
  bool hasValue_;
};

// Outcome of an operation that yields nothing on success: only the error is
// stored. A default-constructed Result<void> is a success.
template <>
class Result<void> {
 public:
  using value_type = void;
  using error_type = Error<int>;

  Result() noexcept : hasValue_(true) {}
  Result(const error_type& error) : hasValue_(false) { new (&error_) error_type(error); }
  Result(error_type&& error) noexcept : hasValue_(false) { new (&error_) error_type(std::move(error)); }

  Result(const Result& other) : hasValue_(other.hasValue_) {
    if (!hasValue_) {
      new (&error_) error_type(other.error_);
    }
  }
  Result(Result&& other) noexcept : hasValue_(other.hasValue_) {
    if (!hasValue_) {
      new (&error_) error_type(std::move(other.error_));
    }
  }
  Result& operator=(const Result& other) {
    if (this != &other) {
      Result copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Result& operator=(Result&& other) noexcept {
    if (this != &other) {
      destroy();
      hasValue_ = other.hasValue_;
      if (!hasValue_) {
        new (&error_) error_type(std::move(other.error_));
      }
    }
    return *this;
  }
  ~Result() { destroy(); }

  bool hasValue() const noexcept { return hasValue_; }
  explicit operator bool() const noexcept { return hasValue_; }
  // Does nothing; it lets generic code call value() on any Result.
  void value() const noexcept {}

  const error_type& error() const noexcept { return error_; }

 private:
  void destroy() noexcept {
    if (!hasValue_) {
      error_.~error_type();
    }
  }

  union {
    error_type error_;
  };
  bool hasValue_;
};

}  // namespace tesri::sdk
