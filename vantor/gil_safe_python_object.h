#pragma once

// Holding Python objects that library threads may use or release.
//
// GilSafePythonObject owns one strong reference. Its last shared owner may go
// away on any thread: the reference is dropped under the interpreter lock, or
// given up without a decrement once the interpreter is shutting down.
//
// PythonDelivery is the gate every library thread passes before it takes the
// interpreter lock to call into Python. The module closes it from an atexit
// hook; from then on nothing is delivered and holders leak their references,
// so no library thread ever waits for the lock of an interpreter that is
// finalising.
//
// Usage on a library thread:
//
//   PythonDelivery delivery;
//   if (!delivery) return;          // interpreter gone or going
//   pybind11::gil_scoped_acquire gil;
//   holder->obj(args...);

#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace tesri::vantor {

namespace detail {

struct DeliveryGateState {
  std::atomic<bool> closed{false};
  std::mutex mutex;
  std::condition_variable idle;
  int inFlight = 0;
};

inline DeliveryGateState& deliveryGate() {
  // Leaked on purpose: library threads may still look at it during process exit.
  static auto* const state = new DeliveryGateState();
  return *state;
}

}  // namespace detail

// True while library threads may still call into Python.
inline bool pythonAvailable() {
  return Py_IsInitialized() != 0 && !detail::deliveryGate().closed.load(std::memory_order_acquire);
}

// Scoped permission for one delivery into Python. While any permission is
// alive, closePythonDelivery waits (with the interpreter lock released).
class PythonDelivery {
 public:
  PythonDelivery() {
    auto& gate = detail::deliveryGate();
    if (Py_IsInitialized() == 0) return;
    const std::lock_guard<std::mutex> lock(gate.mutex);
    if (gate.closed.load(std::memory_order_acquire)) return;
    ++gate.inFlight;
    granted_ = true;
  }
  ~PythonDelivery() {
    if (!granted_) return;
    auto& gate = detail::deliveryGate();
    {
      const std::lock_guard<std::mutex> lock(gate.mutex);
      --gate.inFlight;
    }
    gate.idle.notify_all();
  }
  PythonDelivery(const PythonDelivery&) = delete;
  PythonDelivery& operator=(const PythonDelivery&) = delete;

  explicit operator bool() const { return granted_; }

 private:
  bool granted_ = false;
};

// Stops all further deliveries and waits for running ones to end, by default
// for as long as they take: a library thread still running Python code while
// the interpreter finalises would be torn down inside it and crash the
// process. Called with the interpreter lock held, from the module's atexit
// hook.
inline void closePythonDelivery(std::chrono::milliseconds maxWait = std::chrono::milliseconds::max()) {
  auto& gate = detail::deliveryGate();
  {
    const std::lock_guard<std::mutex> lock(gate.mutex);
    gate.closed.store(true, std::memory_order_release);
  }
  const pybind11::gil_scoped_release release;
  std::unique_lock<std::mutex> lock(gate.mutex);
  const auto idle = [&gate] { return gate.inFlight == 0; };
  if (maxWait == std::chrono::milliseconds::max()) {
    gate.idle.wait(lock, idle);
  } else {
    gate.idle.wait_for(lock, maxWait, idle);
  }
}

// Shared holder of one Python object (None included). Create it with
// std::make_shared while holding the interpreter lock; read `obj` directly.
class GilSafePythonObject {
 public:
  explicit GilSafePythonObject(pybind11::object object) : obj(std::move(object)) {}

  GilSafePythonObject(const GilSafePythonObject&) = delete;
  GilSafePythonObject& operator=(const GilSafePythonObject&) = delete;

  ~GilSafePythonObject() {
    if (!obj) return;
    const PythonDelivery delivery;
    if (!delivery) {
      obj.release();  // the interpreter is gone: leak rather than touch it
      return;
    }
    try {
      const pybind11::gil_scoped_acquire gil;
      obj = pybind11::object();
    } catch (...) {
      obj.release();
    }
  }

  pybind11::object obj;
};

using GilSafePythonObjectPtr = std::shared_ptr<GilSafePythonObject>;

}  // namespace tesri::vantor
