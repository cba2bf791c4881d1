/*
 * Takes and gives back the Python lock on the library's own threads, and brackets delivery runs. A
 * thread that Python does not yet know gets a thread state from PyGILState_Ensure, held in a
 * thread-local holder until the thread exits. A delivery run holds a Delivery ticket, plus a lock
 * only when that ticket was granted, until endDeliveryRun. A forced unwind out of a lock call sets
 * a per-thread flag, and the destructors then leave the interpreter alone.
 */
#include "tesri/common/library_thread_lock.h"

#include <cxxabi.h>

namespace tesri::common {
namespace {

// Set only by a forced unwind on this thread and never cleared.
thread_local bool endedByInterpreter = false;

// The Python thread state a library thread keeps for its life.
struct KeptThreadState {
  PyThreadState* state = nullptr;
  PyGILState_STATE gilState = PyGILState_UNLOCKED;

  KeptThreadState() = default;
  KeptThreadState(const KeptThreadState&) = delete;
  KeptThreadState& operator=(const KeptThreadState&) = delete;

  // Runs at thread exit. PyGILState_Release needs the lock held, so the state is restored first.
  ~KeptThreadState() {
    if (state == nullptr || endedByInterpreter) return;
    const GateTicket ticket(GateUse::Release);
    if (!ticket) return;  // the interpreter is going: leave the state to it
    PyEval_RestoreThread(state);
    PyGILState_Release(gilState);  // deletes the state and drops the lock
  }
};

KeptThreadState& keptThreadState() {
  thread_local KeptThreadState kept;
  return kept;
}

struct DeliveryRun {
  std::optional<GateTicket> ticket;
  std::optional<LibraryThreadLock> lock;
};

DeliveryRun& deliveryRun() {
  thread_local DeliveryRun run;
  return run;
}

}  // namespace

void noteThreadEndedByInterpreter() noexcept { endedByInterpreter = true; }

bool threadEndedByInterpreter() noexcept { return endedByInterpreter; }

LibraryThreadLock::LibraryThreadLock() {
  // The caller already holds the lock, so nothing is taken and the destructor gives nothing back.
  if (PyGILState_Check() != 0) {
    nested_ = true;
    return;
  }
  try {
    // After the first PyGILState_Ensure this finds the kept state, so later locks reuse it.
    if (PyThreadState* const own = PyGILState_GetThisThreadState()) {
      PyEval_RestoreThread(own);
      return;
    }
    KeptThreadState& kept = keptThreadState();
    kept.gilState = PyGILState_Ensure();
    kept.state = PyThreadState_Get();
  } catch (const abi::__forced_unwind&) {
    noteThreadEndedByInterpreter();
    throw;
  }
}

LibraryThreadLock::~LibraryThreadLock() {
  // Nested locks took nothing, and an ended thread must not touch the interpreter.
  if (nested_ || endedByInterpreter) return;
  PyEval_SaveThread();
}

void beginDeliveryRun() {
  DeliveryRun& run = deliveryRun();
  run.ticket.emplace(GateUse::Delivery);
  // A refused ticket is dropped, so endDeliveryRun and DeliveryPermit see no run.
  if (*run.ticket) {
    run.lock.emplace();
  } else {
    run.ticket.reset();
  }
}

void endDeliveryRun() noexcept {
  DeliveryRun& run = deliveryRun();
  // The lock goes before the ticket, the reverse of the order they were taken.
  run.lock.reset();
  run.ticket.reset();
}

DeliveryPermit::DeliveryPermit() {
  // Inside a run, the run's ticket stands in for the permit's own ticket.
  if (deliveryRun().ticket) {
    granted_ = deliveriesOpen();
    return;
  }
  own_.emplace(GateUse::Delivery);
  granted_ = static_cast<bool>(*own_);
}

}  // namespace tesri::common
