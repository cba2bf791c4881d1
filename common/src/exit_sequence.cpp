#include "tesri/common/exit_sequence.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "tesri/common/interpreter_gate.h"
#include "tesri/common/lock_release.h"
#include "tesri/common/python_references.h"

namespace py = pybind11;

namespace tesri::common {
namespace {

// Completion of the stops, shared with the thread that runs them (which may
// outlive the sequence when a stop does not return).
struct StopsDone {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;

  void set() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    changed.notify_all();
  }

  bool waitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_until(lock, deadline, [this] { return done; });
  }
};

void runStops(const std::vector<ExitStop>& stops) {
  for (const ExitStop& step : stops) {
    try {
      step.stop();
    } catch (const std::exception&) {
      // A failing stop leaves its objects running; the others still stop.
    }
  }
}

// Steps 2 and 3, without the interpreter lock. True when everything returned
// in time.
bool stopAndDrain(const std::vector<ExitStop>& stops) {
  const auto deadline = std::chrono::steady_clock::now() + kExitGrace;
  auto done = std::make_shared<StopsDone>();
  bool stopped = false;
  try {
    std::thread runner([stops, done] {
      runStops(stops);
      done->set();
    });
    stopped = done->waitUntil(deadline);
    if (stopped) {
      runner.join();
    } else {
      runner.detach();  // a stop waits for a handler that does not return
    }
  } catch (const std::system_error&) {
    // No thread to spare: stop from here, without a time limit.
    runStops(stops);
    stopped = true;
  }
  const bool drained = gate_control::waitUntilNoTicketIsOut(deadline);
  return stopped && drained;
}

void runExitSequence(const std::vector<ExitStop>& stops) {
  gate_control::stopDeliveries();
  const bool clean = withoutLock([&stops] { return stopAndDrain(stops); });
  gate_control::close(!clean);
  // No delivery into Python starts any more: the references library objects
  // hold for Python are dropped now, under the lock, so that the script's
  // globals are finalised. Deliveries still inside a call keep the
  // references they took; library objects released from here on are left
  // alone if threads were left behind.
  releaseReferencesAtExit();
}

}  // namespace

void installExitSequence(std::vector<ExitStop> stops) {
  py::module_::import("atexit").attr("register")(
      py::cpp_function([stops = std::move(stops)] { runExitSequence(stops); }));
}

}  // namespace tesri::common
