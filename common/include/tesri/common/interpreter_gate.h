#pragma once

// The interpreter gate of the process: whether threads of ours (the library's
// threads, and helpers of the bindings) may still take the interpreter lock.
// One gate serves every module (see python_threads_api.h).
//
// The gate is open while the modules are in use. The exit sequence
// (exit_sequence.h), run from an atexit hook before the interpreter
// finalises, moves it on twice:
//   draining: no new delivery into Python starts; releasing Python
//             references and thread states still takes the lock;
//   closed:   no thread of ours takes the interpreter lock again; references
//             still held are leaked, never touched.
// A thread holds a ticket for as long as it may touch Python; the exit
// sequence waits, for a bounded time, until no ticket is out.

#include <chrono>

#include "tesri/common/python_threads_api.h"

namespace tesri::common {

// What a ticket is for. Deliveries are refused from the moment the gate
// drains; releases only once it is closed.
enum class GateUse { Delivery, Release };

class GateTicket {
 public:
  TESRI_PYTHON_THREADS_API explicit GateTicket(GateUse use);
  TESRI_PYTHON_THREADS_API ~GateTicket();

  GateTicket(const GateTicket&) = delete;
  GateTicket& operator=(const GateTicket&) = delete;

  // False when the interpreter is exiting (or gone): touch nothing.
  explicit operator bool() const noexcept { return admitted_; }

 private:
  bool admitted_ = false;
};

// True while new deliveries may start. Cheap: for the checks a thread that
// already holds a delivery ticket makes between deliveries.
TESRI_PYTHON_THREADS_API bool deliveriesOpen() noexcept;

// True once the gate closed while threads of ours were still inside Python or
// the stops had not returned. Library objects released from then on are
// leaked rather than destroyed: their destructors would join threads that
// never return.
TESRI_PYTHON_THREADS_API bool exitLeftThreadsBehind() noexcept;

// Steps of the exit sequence; nothing else calls them.
namespace gate_control {
TESRI_PYTHON_THREADS_API void stopDeliveries() noexcept;
// Waits with the interpreter lock released until no ticket is out or the
// deadline passes; true when none is out.
TESRI_PYTHON_THREADS_API bool waitUntilNoTicketIsOut(std::chrono::steady_clock::time_point deadline);
TESRI_PYTHON_THREADS_API void close(bool threadsLeftBehind) noexcept;
}  // namespace gate_control

}  // namespace tesri::common
