#pragma once

// Taking the interpreter lock on a library thread, many times over.
//
// A plain PyGILState_Ensure/Release pair (or pybind11::gil_scoped_acquire)
// on a thread that Python has never seen creates a Python thread state and
// deletes it again at every release, which costs more than converting an IMU
// sample. LibraryThreadGil keeps one thread state per library thread for the
// thread's life instead and only takes and drops the lock per scope. The
// thread state is deleted when the thread ends while Python still accepts
// deliveries; after that it is left to the interpreter's own teardown.
//
// Use only behind an open PythonDelivery gate.

#include <pybind11/pybind11.h>

#include <optional>

#include "gil_safe_python_object.h"

namespace tesri::vantor {

namespace detail {

struct LibraryThreadState {
  PyThreadState* state = nullptr;
  PyGILState_STATE gilState = PyGILState_UNLOCKED;

  LibraryThreadState() = default;
  LibraryThreadState(const LibraryThreadState&) = delete;
  LibraryThreadState& operator=(const LibraryThreadState&) = delete;

  ~LibraryThreadState() {
    if (state == nullptr) return;
    const PythonDelivery delivery;
    if (!delivery) return;  // the interpreter is going: leave the state to it
    PyEval_RestoreThread(state);
    PyGILState_Release(gilState);  // deletes the state and drops the lock
  }
};

inline LibraryThreadState& libraryThreadState() {
  thread_local LibraryThreadState threadState;
  return threadState;
}

}  // namespace detail

class LibraryThreadGil {
 public:
  LibraryThreadGil() {
    if (PyGILState_Check() != 0) {
      nested_ = true;  // this thread already holds the lock
      return;
    }
    detail::LibraryThreadState& threadState = detail::libraryThreadState();
    if (threadState.state == nullptr) {
      threadState.gilState = PyGILState_Ensure();
      threadState.state = PyThreadState_Get();
      return;
    }
    PyEval_RestoreThread(threadState.state);
  }

  ~LibraryThreadGil() {
    if (!nested_) PyEval_SaveThread();
  }

  LibraryThreadGil(const LibraryThreadGil&) = delete;
  LibraryThreadGil& operator=(const LibraryThreadGil&) = delete;

 private:
  bool nested_ = false;
};

// A run of deliveries on a processor thread (see zendel/oss/delivery_hooks.h):
// one delivery permit and one lock scope for the whole run.
struct DeliveryRunState {
  std::optional<PythonDelivery> delivery;
  std::optional<LibraryThreadGil> gil;
};

inline DeliveryRunState& deliveryRunState() {
  thread_local DeliveryRunState state;
  return state;
}

inline void beginDeliveryRun() {
  DeliveryRunState& state = deliveryRunState();
  state.delivery.emplace();
  if (*state.delivery) {
    state.gil.emplace();
  } else {
    state.delivery.reset();
  }
}

inline void endDeliveryRun() {
  DeliveryRunState& state = deliveryRunState();
  state.gil.reset();
  state.delivery.reset();
}

// Permission for one delivery into Python: the run's permit when this thread
// is inside a run, otherwise a permit of its own. Inside a run the gate is
// looked at again for every delivery, so that once the interpreter begins to
// exit the rest of the run calls nothing and the run ends at once.
class DeliveryPermit {
 public:
  DeliveryPermit() {
    if (deliveryRunState().delivery) {
      granted_ = !detail::deliveryGate().closed.load(std::memory_order_acquire);
      return;
    }
    own_.emplace();
    granted_ = static_cast<bool>(*own_);
  }
  explicit operator bool() const { return granted_; }

 private:
  std::optional<PythonDelivery> own_;
  bool granted_ = false;
};

}  // namespace tesri::vantor
