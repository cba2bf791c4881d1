#pragma once

// The one way the bindings release the interpreter lock around a library
// call made from a Python thread.
//
// CPython before 3.14 ends a thread that takes the lock back while the
// interpreter finalises with pthread_exit, a forced unwind (3.14 and later
// block such a thread for ever instead), and a `noexcept` frame in its way (such as the destructor of pybind11's gil_scoped_release)
// aborts the process. So a thread other than the main one takes the lock back
// only behind a ticket of the process's interpreter gate: the exit sequence
// waits for the ticket before the interpreter may finalise. Once the gate is
// closed such a thread does not take the lock at all: it parks until the
// process ends. The lock is taken back by a plain function call, not from a
// destructor, and forced unwinding is always passed on.
//
// Long waits are made in slices: between two slices the lock is taken back
// and pending signals are handled, so Ctrl-C raises KeyboardInterrupt.

#include <pybind11/pybind11.h>

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "tesri/common/python_threads_api.h"

namespace tesri::common {

// Longest stretch a sliced wait spends without the lock.
inline constexpr std::chrono::milliseconds kSignalCheckInterval{100};

namespace lock_release_detail {

struct ReleasedLock {
  PyThreadState* state;
  bool mainThread;
};

// Gives the lock up; the calling thread must hold it.
TESRI_PYTHON_THREADS_API ReleasedLock releaseLock() noexcept;
// Takes it back (or parks, see above). May end the thread by forced unwind.
TESRI_PYTHON_THREADS_API void retakeLock(const ReleasedLock& released);

}  // namespace lock_release_detail

// Runs `work` with the interpreter lock released and returns its result. A
// C++ exception thrown by `work` is passed on once the lock is held again.
template <typename Work>
auto withoutLock(Work&& work) -> std::invoke_result_t<Work&&> {
  using Result = std::invoke_result_t<Work&&>;
  const lock_release_detail::ReleasedLock released = lock_release_detail::releaseLock();
  std::exception_ptr failure;
  if constexpr (std::is_void_v<Result>) {
    try {
      std::forward<Work>(work)();
    } catch (const abi::__forced_unwind&) {
      throw;  // the thread is being ended; the lock is not taken back
    } catch (...) {
      failure = std::current_exception();
    }
    lock_release_detail::retakeLock(released);
    if (failure) std::rethrow_exception(failure);
  } else {
    std::optional<Result> result;
    try {
      result.emplace(std::forward<Work>(work)());
    } catch (const abi::__forced_unwind&) {
      throw;
    } catch (...) {
      failure = std::current_exception();
    }
    lock_release_detail::retakeLock(released);
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
  }
}

// True on the interpreter's main thread, the only one that handles signals.
// The lock is held.
TESRI_PYTHON_THREADS_API bool onMainThread() noexcept;

// Waits with the lock released: calls `waitSlice(kSignalCheckInterval)`,
// which waits at most that long and returns true once the wait is over, and
// between slices takes the lock and handles signals. A signal handler's
// exception (KeyboardInterrupt) is raised as pybind11::error_already_set.
template <typename WaitSlice>
void waitWithoutLock(WaitSlice&& waitSlice) {
  for (;;) {
    if (withoutLock([&waitSlice] { return static_cast<bool>(waitSlice(kSignalCheckInterval)); })) return;
    if (PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
  }
}

// Waits like waitWithoutLock for at most `timeout`: `waitFor(d)` waits at
// most d and returns true once the awaited state holds. Returns whether it
// held before the time ran out.
template <typename WaitFor>
bool waitWithoutLockFor(std::chrono::milliseconds timeout, WaitFor&& waitFor) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool reached = false;
  waitWithoutLock([&](std::chrono::milliseconds slice) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    reached = static_cast<bool>(waitFor(std::max(std::chrono::milliseconds(0), std::min(slice, left))));
    return reached || std::chrono::steady_clock::now() >= deadline;
  });
  return reached;
}

// Adapts a member function into a method that runs without the lock (the
// replacement of pybind11::call_guard<pybind11::gil_scoped_release>).
template <typename C, typename R, typename... Args>
auto releasingLock(R (C::*member)(Args...)) {
  return [member](C& self, Args... args) -> R {
    return withoutLock([&]() -> R { return (self.*member)(std::forward<Args>(args)...); });
  };
}

template <typename C, typename R, typename... Args>
auto releasingLock(R (C::*member)(Args...) const) {
  return [member](const C& self, Args... args) -> R {
    return withoutLock([&]() -> R { return (self.*member)(std::forward<Args>(args)...); });
  };
}

}  // namespace tesri::common
