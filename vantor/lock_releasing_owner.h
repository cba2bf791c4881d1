#pragma once

// Library objects whose destructors join threads that may be waiting for the
// interpreter lock (clients, stream data interfaces, servers, replays) are
// held by Python through an owner that destroys them with the lock released,
// so dropping the last Python reference never deadlocks.

#include <pybind11/pybind11.h>

#include <memory>
#include <utility>

namespace tesri::vantor {

template <typename T>
std::shared_ptr<T> releasingLockOnDestruction(std::shared_ptr<T> inner) {
  if (!inner) return inner;
  T* const raw = inner.get();
  return std::shared_ptr<T>(raw, [inner = std::move(inner)](T*) mutable {
    if (Py_IsInitialized() != 0 && PyGILState_Check() != 0) {
      const pybind11::gil_scoped_release release;
      inner.reset();
    } else {
      inner.reset();
    }
  });
}

}  // namespace tesri::vantor
