#pragma once

// The exit sequence of the process, run from one atexit hook before the
// interpreter finalises, for every module that installed its stops:
//
//   1. deliveries into Python stop (the gate drains);
//   2. the modules' stops run without the interpreter lock, those of the
//      module installed last first, each module's in the order given:
//      servers, replays, clients and streams end their work;
//   3. handlers already running, and the stops, get kExitGrace together to
//      return (the lock is released meanwhile, so they can finish);
//   4. the gate closes: no thread of ours takes the interpreter lock again.
//      If a handler or a stop has not returned by then, it is left behind:
//      library objects released later are leaked rather than destroyed, and
//      the library gives up every later wait for its callback threads (see
//      zendel/oss/thread_hooks.h), so that nothing waits for it.
//   5. the Python references library objects hold for Python (callbacks,
//      handlers, factories) are dropped under the lock, so that the
//      script's globals are finalised and its files flushed.
//
// Exit therefore takes at most about kExitGrace longer than the script, once
// per process whatever modules are loaded, and never touches an interpreter
// that is finalising. In a child made by fork() the stops leave alone what
// the parent started (see LiveObjects).

#include <pybind11/pybind11.h>

#include <chrono>
#include <vector>

#include "tesri/common/python_threads_api.h"

namespace tesri::common {

inline constexpr std::chrono::milliseconds kExitGrace{1000};

// One stop of the exit sequence: a library call that must not touch Python.
struct ExitStop {
  const char* what;
  void (*stop)();
};

// Adds a module's stops to the exit sequence (registered with `atexit` by the
// first module that calls it); call once, from the module's start-up, after
// everything it imports.
TESRI_PYTHON_THREADS_API void installExitSequence(std::vector<ExitStop> stops);

}  // namespace tesri::common
