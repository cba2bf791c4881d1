#include "python_gate.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace py = pybind11;

namespace tesri::sdk_module {
namespace {

// How long the exit hook waits for handler calls already under way.
constexpr auto kDrainTimeout = std::chrono::seconds(10);
constexpr auto kDrainPoll = std::chrono::milliseconds(1);

// Both members are trivially destructible, so the gate stays usable by
// library threads for the whole process exit.
struct Gate {
  std::atomic<bool> closed{false};
  std::atomic<int> inFlight{0};
};

Gate gate;

void closeGate() {
  gate.closed.store(true);
  // Let the handlers that already passed the gate finish; they need the
  // interpreter lock, so wait with it released.
  const py::gil_scoped_release release;
  const auto deadline = std::chrono::steady_clock::now() + kDrainTimeout;
  while (gate.inFlight.load() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kDrainPoll);
  }
}

}  // namespace

void installPythonGate() {
  py::module_::import("atexit").attr("register")(py::cpp_function(&closeGate));
}

PythonGateTicket::PythonGateTicket() : admitted_(false) {
  gate.inFlight.fetch_add(1);
  if (gate.closed.load() || !Py_IsInitialized()) {
    gate.inFlight.fetch_sub(1);
    return;
  }
  admitted_ = true;
}

PythonGateTicket::~PythonGateTicket() {
  if (admitted_) {
    gate.inFlight.fetch_sub(1);
  }
}

}  // namespace tesri::sdk_module
