#include "python_gate.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace py = pybind11;

namespace tesri::sdk_module {
namespace {

// How long the exit hook waits for handler calls already under way.
constexpr auto kDrainTimeout = std::chrono::seconds(10);

struct Gate {
  std::atomic<bool> closed{false};
  std::atomic<int> inFlight{0};
  std::mutex mutex;
  std::condition_variable drained;
};

Gate& gate() {
  // Never destroyed: library threads may consult it during process exit.
  static Gate* const instance = new Gate();  // NOLINT: deliberately immortal
  return *instance;
}

void closeGate() {
  Gate& g = gate();
  g.closed.store(true);
  // Let the handlers that already passed the gate finish; they need the
  // interpreter lock, so wait with it released.
  py::gil_scoped_release release;
  std::unique_lock<std::mutex> lock(g.mutex);
  g.drained.wait_for(lock, kDrainTimeout, [&g] { return g.inFlight.load() == 0; });
}

}  // namespace

void installPythonGate() {
  py::module_::import("atexit").attr("register")(py::cpp_function(&closeGate));
}

PythonGateTicket::PythonGateTicket() : admitted_(false) {
  Gate& g = gate();
  g.inFlight.fetch_add(1);
  if (g.closed.load() || !Py_IsInitialized()) {
    if (g.inFlight.fetch_sub(1) == 1) {
      const std::lock_guard<std::mutex> lock(g.mutex);
      g.drained.notify_all();
    }
    return;
  }
  admitted_ = true;
}

PythonGateTicket::~PythonGateTicket() {
  if (!admitted_) {
    return;
  }
  Gate& g = gate();
  if (g.inFlight.fetch_sub(1) == 1) {
    const std::lock_guard<std::mutex> lock(g.mutex);
    g.drained.notify_all();
  }
}

bool pythonIsOpen() { return !gate().closed.load() && Py_IsInitialized(); }

}  // namespace tesri::sdk_module
