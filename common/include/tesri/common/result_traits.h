#pragma once

#include <string>
#include <type_traits>
#include <utility>

namespace tesri::common {

// How the bindings read a library Result: has-value test, the value, and the
// error's code and message. The primary template fits any Result type with
// `value_type`, `hasValue()`, `value()` and `error().code` / `error().message`
// (the first-generation library's Result). A library whose Result reads
// differently specialises this template for it.
template <typename R>
struct ResultTraits {
  using value_type = typename R::value_type;

  static bool hasValue(const R& result) noexcept { return result.hasValue(); }

  // Moves the value out; only called when hasValue() is true and the value
  // type is not void.
  static decltype(auto) takeValue(R& result) noexcept { return std::move(result).value(); }

  static long long errorCode(const R& result) noexcept { return static_cast<long long>(result.error().code); }

  static const std::string& errorMessage(const R& result) noexcept { return result.error().message; }
};

}  // namespace tesri::common
