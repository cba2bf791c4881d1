#include "tesri/common/exit_sequence.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "tesri/common/interpreter_gate.h"
#include "tesri/common/lock_release.h"
#include "zendel/oss/thread_hooks.h"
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

// The stops of every module, in the order they run. Changed only by module
// start-ups and read by the exit sequence, both with the interpreter lock
// held. Never destroyed: a stop left running may still read it.
std::vector<ExitStop>& exitStops() {
  static auto* const stops = new std::vector<ExitStop>();
  return *stops;
}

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

void runExitSequence() {
  gate_control::stopDeliveries();
  const std::vector<ExitStop> stops = exitStops();
  const bool clean = withoutLock([&stops] { return stopAndDrain(stops); });
  gate_control::close(!clean);
  // A callback thread left behind may never return: from now on the
  // library's stops (explicit ones, and those of its static destructors)
  // give such threads up instead of waiting for them.
  if (!clean) zendel::oss::giveUpWaitingForCallbacks();
  // No delivery into Python starts any more: the references library objects
  // hold for Python are dropped now, under the lock, so that the script's
  // globals are finalised. Deliveries still inside a call keep the
  // references they took; library objects released from here on are left
  // alone if threads were left behind.
  releaseReferencesAtExit();
}

}  // namespace

void installExitSequence(std::vector<ExitStop> stops) {
  static bool registered = false;
  std::vector<ExitStop>& all = exitStops();
  // The stops of a module installed later run first: its objects may use
  // those of the modules it imported.
  all.insert(all.begin(), stops.begin(), stops.end());
  if (!registered) {
    py::module_::import("atexit").attr("register")(py::cpp_function(&runExitSequence));
    registered = true;
  }
}

}  // namespace tesri::common
