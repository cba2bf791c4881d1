#include "tesri/common/lock_release.h"

#include <cxxabi.h>

#include <thread>

#include "tesri/common/interpreter_gate.h"
#include "tesri/common/library_thread_lock.h"

namespace tesri::common::lock_release_detail {
namespace {

bool interpreterFinalising() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing() != 0;
#else
  return _Py_IsFinalizing() != 0;
#endif
}

[[noreturn]] void parkUntilProcessEnds() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

ReleasedLock releaseLock() noexcept {
  // Asked while the lock is held: the answer needs the thread's state.
  const bool mainThread = _PyOS_IsMainThread() != 0;
  return ReleasedLock{PyEval_SaveThread(), mainThread};
}

void retakeLock(const ReleasedLock& released) {
  try {
    if (released.mainThread) {
      // The main thread is the one that finalises: it always takes the lock back.
      PyEval_RestoreThread(released.state);
      return;
    }
    // Another thread takes it back only behind a ticket: the exit sequence
    // waits for the ticket, so the interpreter cannot begin to finalise (and
    // end this thread) while it waits for the lock. Refused, it parks.
    const GateTicket ticket(GateUse::Release);
    if (!ticket || interpreterFinalising()) parkUntilProcessEnds();
    PyEval_RestoreThread(released.state);
  } catch (const abi::__forced_unwind&) {
    noteThreadEndedByInterpreter();
    throw;
  }
}

}  // namespace tesri::common::lock_release_detail

namespace tesri::common {

bool onMainThread() noexcept { return _PyOS_IsMainThread() != 0; }

}  // namespace tesri::common
