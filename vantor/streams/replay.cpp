// Session replay bindings: ReplaySourceConfig, ReplaySession and
// create_replay_source.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "lock_releasing_owner.h"
#include "streams/live_objects.h"
#include "registration.h"
#include "zendel/oss/stream_data_interface.h"
#include "zendel/sdk/replay/replay.h"

namespace py = pybind11;

namespace {

using zendel::sdk::replay::ReplaySession;
using zendel::sdk::replay::ReplaySourceConfig;

// Replays Python still holds when the interpreter exits are stopped from an
// atexit hook.
tesri::vantor::LiveObjects<ReplaySession>& liveSessions() {
  // The registry lives on the heap and is never deleted. No static destructor runs for it, so
  // stopLiveSessions can still reach it however late in shutdown the atexit hook fires.
  static auto* const instance = new tesri::vantor::LiveObjects<ReplaySession>();  // used at exit
  return *instance;
}

void stopLiveSessions() {
  // The snapshot is taken while the interpreter lock is still held; only the stop() calls below
  // run after it is released.
  const auto sessions = liveSessions().alive();
  const py::gil_scoped_release release;
  for (const auto& session : sessions) {
    session->stop();
  }
}

// Creates the session with the interpreter lock released, then wraps it so its last owner destroys
// it without the lock, then records it for the exit hook. A null session reaches Python as None
// and is not tracked.
std::shared_ptr<ReplaySession> createReplaySource(
    const ReplaySourceConfig& config, const std::shared_ptr<zendel::oss::IOssStreamDataInterface>& streamData) {
  std::shared_ptr<ReplaySession> session;
  {
    const py::gil_scoped_release release;
    session = zendel::sdk::replay::createReplaySource(config, streamData);
  }
  auto owned = tesri::vantor::releasingLockOnDestruction(std::move(session));
  if (owned) {
    liveSessions().track(owned);
  }
  return owned;
}

}  // namespace

void exportReplay(py::module_& m) {
  py::class_<ReplaySourceConfig>(m, "ReplaySourceConfig")
      .def(py::init<>())
      .def_readwrite("filename", &ReplaySourceConfig::filename)
      .def_property(
          "metadata_path", [](const ReplaySourceConfig& self) { return self.metadata_path; },
          [](ReplaySourceConfig& self, const py::object& value) {
            // None clears the optional path. Any other value must convert to str, or the cast
            // raises and the path is left as it was.
            if (value.is_none()) {
              self.metadata_path.reset();
            } else {
              self.metadata_path = value.cast<std::string>();
            }
          })
      .def_readwrite("speed_multiplier", &ReplaySourceConfig::speed_multiplier)
      .def_readwrite("start_time_sec", &ReplaySourceConfig::start_time_sec)
      .def_readwrite("end_time_sec", &ReplaySourceConfig::end_time_sec);

  // The class is held by shared_ptr, so Python objects share the wrapped pointer returned by
  // createReplaySource. stop runs with the interpreter lock released; is_finished keeps the lock.
  py::class_<ReplaySession, std::shared_ptr<ReplaySession>>(m, "ReplaySession")
      .def("is_finished", &ReplaySession::is_finished)
      .def("stop", &ReplaySession::stop, py::call_guard<py::gil_scoped_release>());

  m.def("create_replay_source", &createReplaySource, py::arg("config"), py::arg("stream_data"));

  // Registers stopLiveSessions with atexit each time exportReplay runs, so sessions that Python
  // still holds are stopped before the interpreter finalizes.
  py::module_::import("atexit").attr("register")(py::cpp_function(&stopLiveSessions));
}
