/*
 * Result<T> keeps a std::variant whose index 0 is the value and index 1 the Error, and its
 * implicit constructors let a function return either a T or an Error directly. Result<void>
 * instead holds an optional Error, so a default-constructed one is a success.
 */
#pragma once

// Value-or-error result of second-generation library operations. Operations
// that can fail return a Result and never throw.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace zendel::sdk {

struct Error {
  std::int32_t code = 0;
  std::string message;
};

template <typename T>
class Result {
 public:
  using value_type = T;

  Result(T value) : storage_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : storage_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool hasValue() const { return storage_.index() == 0; }
  explicit operator bool() const { return hasValue(); }

  // std::get on the wrong alternative throws std::bad_variant_access, so check hasValue() before
  // calling value() or error().
  T& value() & { return std::get<0>(storage_); }
  const T& value() const& { return std::get<0>(storage_); }
  // The rvalue overload moves the value out of the variant.
  T&& value() && { return std::get<0>(std::move(storage_)); }
  const Error& error() const { return std::get<1>(storage_); }

 private:
  std::variant<T, Error> storage_;
};

template <>
class Result<void> {
 public:
  using value_type = void;

  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT

  bool hasValue() const { return !error_.has_value(); }
  explicit operator bool() const { return hasValue(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

inline Error makeError(std::int32_t code, std::string message) { return Error{code, std::move(message)}; }

}  // namespace zendel::sdk
