#pragma once

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include <pybind11/pybind11.h>

#include "tesri/common/python_holders.h"
#include "tesri/common/result_traits.h"

namespace tesri::common {

// Text of the RuntimeError raised for a failed library call: "(code) message".
inline std::string resultErrorText(long long code, const std::string& message) {
  return "(" + std::to_string(code) + ") " + message;
}

namespace detail {

template <typename R>
using ResultValue = typename ResultTraits<std::decay_t<R>>::value_type;

template <typename R>
using UnwrappedResult = std::conditional_t<std::is_void_v<ResultValue<R>>, void, pybind11::object>;

// Turns a library Result into what Python sees: None for a void success, a
// new Python object for a value (a library object held through
// lockReleasingOwner), a RuntimeError for an error.
template <typename R>
UnwrappedResult<R> unwrapResult(R result) {
  using Traits = ResultTraits<R>;
  if (!Traits::hasValue(result)) {
    throw std::runtime_error(resultErrorText(Traits::errorCode(result), Traits::errorMessage(result)));
  }
  if constexpr (!std::is_void_v<ResultValue<R>>) {
    return pybind11::cast(heldByPython(Traits::takeValue(result)));
  }
}

}  // namespace detail

// Adapts a library member function returning a Result into a Python method or
// property getter: the value is returned (None for void), an error raises
// RuntimeError "(code) message". The library call runs with the interpreter
// lock held.
template <typename C, typename R, typename... Args>
auto throwOnError(R (C::*member)(Args...)) {
  return [member](C& self, Args... args) -> detail::UnwrappedResult<R> {
    return detail::unwrapResult<R>((self.*member)(std::forward<Args>(args)...));
  };
}

template <typename C, typename R, typename... Args>
auto throwOnError(R (C::*member)(Args...) const) {
  return [member](const C& self, Args... args) -> detail::UnwrappedResult<R> {
    return detail::unwrapResult<R>((self.*member)(std::forward<Args>(args)...));
  };
}

}  // namespace tesri::common
