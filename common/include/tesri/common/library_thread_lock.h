#pragma once

// Taking the interpreter lock on a library thread.
//
// A library thread keeps one Python thread state for its whole life (made on
// its first call into Python and bound to it the way PyGILState_Ensure binds
// one), so that each call into Python only takes and drops the lock. The
// state is deleted when the thread ends while the gate still admits releases;
// after that it is left to the interpreter's own teardown.
//
// When the interpreter ends a thread inside a call into Python (CPython ends
// a thread that takes the lock back during finalisation with a forced unwind),
// the frames of ours that the unwind passes must not touch Python any more:
// the call site notes it with noteThreadEndedByInterpreter() before passing
// the unwind on, and every lock scope and reference holder of this file and of
// delivery.h then gives up instead of releasing.

#include <pybind11/pybind11.h>

#include <optional>

#include "tesri/common/interpreter_gate.h"
#include "tesri/common/python_threads_api.h"

namespace tesri::common {

// Marks this thread as ended by the interpreter (see above).
TESRI_PYTHON_THREADS_API void noteThreadEndedByInterpreter() noexcept;
TESRI_PYTHON_THREADS_API bool threadEndedByInterpreter() noexcept;

// Holds the interpreter lock for a scope, on any thread: nested when the
// thread already holds it; otherwise with the thread's own Python thread state
// (a Python thread's, or the kept one of a library thread). Take it only
// behind an admitted GateTicket.
class LibraryThreadLock {
 public:
  TESRI_PYTHON_THREADS_API LibraryThreadLock();
  TESRI_PYTHON_THREADS_API ~LibraryThreadLock();

  LibraryThreadLock(const LibraryThreadLock&) = delete;
  LibraryThreadLock& operator=(const LibraryThreadLock&) = delete;

 private:
  bool nested_ = false;
};

// A run of deliveries on one library thread: one delivery ticket and one lock
// scope for several deliveries in a row (the library announces the runs of
// its processor threads, see zendel/oss/delivery_hooks.h).
TESRI_PYTHON_THREADS_API void beginDeliveryRun();
TESRI_PYTHON_THREADS_API void endDeliveryRun() noexcept;

// Permission for one delivery into Python: the run's ticket when the thread is
// inside a run, otherwise a ticket of its own. Inside a run the gate is read
// again for every delivery, so once the interpreter begins to exit the rest of
// the run calls nothing.
class DeliveryPermit {
 public:
  TESRI_PYTHON_THREADS_API DeliveryPermit();
  explicit operator bool() const noexcept { return granted_; }

 private:
  std::optional<GateTicket> own_;
  bool granted_ = false;
};

}  // namespace tesri::common
