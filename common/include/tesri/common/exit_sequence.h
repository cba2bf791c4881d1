#pragma once

// The exit sequence of one extension module, run from an atexit hook before
// the interpreter finalises:
//
//   1. deliveries into Python stop (the gate drains);
//   2. the module's stops run, in the order given, without the interpreter
//      lock: servers, replays, clients and streams end their work;
//   3. handlers already running, and the stops, get kExitGrace together to
//      return (the lock is released meanwhile, so they can finish);
//   4. the gate closes: no thread of ours takes the interpreter lock again.
//      If a handler or a stop has not returned by then, it is left behind:
//      library objects released later are leaked rather than destroyed, so
//      that nothing waits for it.
//   5. the Python references library objects hold for Python (callbacks,
//      handlers, factories) are dropped under the lock, so that the
//      script's globals are finalised and its files flushed.
//
// Exit therefore takes at most about kExitGrace longer than the script, and
// never touches an interpreter that is finalising.

#include <pybind11/pybind11.h>

#include <chrono>
#include <vector>

namespace tesri::common {

inline constexpr std::chrono::milliseconds kExitGrace{1500};

// One stop of the exit sequence: a library call that must not touch Python.
struct ExitStop {
  const char* what;
  void (*stop)();
};

// Registers the module's exit sequence with `atexit`; call once, from the
// module's start-up, after everything it imports.
void installExitSequence(std::vector<ExitStop> stops);

}  // namespace tesri::common
