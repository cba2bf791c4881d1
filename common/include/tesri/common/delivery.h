#pragma once

// Delivering events into Python from library threads: the handler lookup, the
// call, and the one `deliver` every adaptor and observer of both modules uses.

#include <pybind11/pybind11.h>

#include <cxxabi.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "tesri/common/interpreter_gate.h"
#include "tesri/common/library_thread_lock.h"
#include "tesri/common/python_threads_api.h"

namespace tesri::common {

// The attribute `name` of `target`, or None when it is missing or looking it
// up raises anything (the error is cleared). The lock is held.
TESRI_PYTHON_THREADS_API pybind11::object handlerOf(const pybind11::handle& target, const char* name);

// The arguments of one call into Python, owned as strong references. They are
// released under the lock when the call is over; if the interpreter ends the
// thread inside the call they are leaked, since the lock is gone.
template <std::size_t N>
class CallArguments {
 public:
  explicit CallArguments(std::array<pybind11::object, N> args) {
    for (std::size_t i = 0; i < N; ++i) refs_[i] = args[i].release().ptr();
  }
  ~CallArguments() {
    if (threadEndedByInterpreter()) return;
    for (PyObject* ref : refs_) Py_XDECREF(ref);
  }
  CallArguments(const CallArguments&) = delete;
  CallArguments& operator=(const CallArguments&) = delete;

  PyObject* const* data() const noexcept { return refs_.data(); }
  static constexpr std::size_t size() noexcept { return N; }

 private:
  std::array<PyObject*, N> refs_{};
};

// Calls `callable(*args)`, with keyword arguments named by `keywordNames`
// taken from the end of `args` (vectorcall convention), and returns the
// result. Holds the lock; raises pybind11::error_already_set for a Python
// error. A forced unwind inside the call is noted and passed on.
TESRI_PYTHON_THREADS_API pybind11::object callPython(PyObject* callable, PyObject* const* args, std::size_t positional,
                            PyObject* keywordNames = nullptr);

// Calls `callable` with the given Python objects as positional arguments.
template <std::size_t N>
pybind11::object callPython(const pybind11::handle& callable, std::array<pybind11::object, N> args) {
  const CallArguments<N> owned(std::move(args));
  return callPython(callable.ptr(), owned.data(), N);
}

// One argument of a call, converted the way pybind11 converts the arguments
// of a call (Python objects are passed as they are).
template <typename T>
pybind11::object toCallArgument(T&& value) {
  if constexpr (std::is_base_of_v<pybind11::object, std::decay_t<T>>) {
    return pybind11::object(std::forward<T>(value));
  } else {
    return pybind11::cast(std::forward<T>(value), pybind11::return_value_policy::automatic_reference);
  }
}

// Calls `callable` with `args` as positional arguments.
template <typename... Args>
pybind11::object callPythonWith(const pybind11::handle& callable, Args&&... args) {
  return callPython(callable,
                    std::array<pybind11::object, sizeof...(Args)>{toCallArgument(std::forward<Args>(args))...});
}

// One delivery into Python on a library thread: nothing when the gate refuses
// it; otherwise `call` runs with the interpreter lock held (taken with the
// thread's kept state, nested when the thread holds it already). A Python
// error that `call` raises is rendered to text while the lock is still held
// and returned, after the lock is given back, for the caller to report. Other
// C++ exceptions pass to the caller once the lock is given back.
template <typename Call>
std::optional<std::string> deliver(Call&& call) {
  const DeliveryPermit permit;
  if (!permit) return std::nullopt;
  std::optional<std::string> errorText;
  const LibraryThreadLock lock;
  try {
    std::forward<Call>(call)();
  } catch (const abi::__forced_unwind&) {
    noteThreadEndedByInterpreter();
    throw;
  } catch (pybind11::error_already_set& error) {
    errorText = error.what();
  }
  return errorText;
}

}  // namespace tesri::common
