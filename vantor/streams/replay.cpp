// Session replay bindings: ReplaySourceConfig, ReplaySession and
// create_replay_source.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>

#include "registration.h"
#include "zendel/oss/stream_data_interface.h"
#include "zendel/sdk/replay/replay.h"

namespace py = pybind11;

namespace {

using zendel::sdk::replay::ReplaySession;
using zendel::sdk::replay::ReplaySourceConfig;

// Python's owner of a session: the last release stops and joins the replay
// thread with the interpreter lock released, because the session may own the
// last reference to its stream data interface, whose threads may wait for the lock.
std::shared_ptr<ReplaySession> releaseLockOnDestroy(std::shared_ptr<ReplaySession> session) {
  if (!session) {
    return session;
  }
  ReplaySession* raw = session.get();
  return std::shared_ptr<ReplaySession>(raw, [owner = std::move(session)](ReplaySession*) mutable {
    if (Py_IsInitialized() != 0 && PyGILState_Check() != 0) {
      const py::gil_scoped_release release;
      owner.reset();
    } else {
      owner.reset();
    }
  });
}

std::shared_ptr<ReplaySession> createReplaySource(
    const ReplaySourceConfig& config, const std::shared_ptr<zendel::oss::IOssStreamDataInterface>& streamData) {
  std::shared_ptr<ReplaySession> session;
  {
    const py::gil_scoped_release release;
    session = zendel::sdk::replay::createReplaySource(config, streamData);
  }
  return releaseLockOnDestroy(std::move(session));
}

}  // namespace

void exportReplay(py::module_& m) {
  py::class_<ReplaySourceConfig>(m, "ReplaySourceConfig")
      .def(py::init<>())
      .def_readwrite("filename", &ReplaySourceConfig::filename)
      .def_property(
          "metadata_path", [](const ReplaySourceConfig& self) { return self.metadata_path; },
          [](ReplaySourceConfig& self, const py::object& value) {
            if (value.is_none()) {
              self.metadata_path.reset();
            } else {
              self.metadata_path = value.cast<std::string>();
            }
          })
      .def_readwrite("speed_multiplier", &ReplaySourceConfig::speed_multiplier)
      .def_readwrite("start_time_sec", &ReplaySourceConfig::start_time_sec)
      .def_readwrite("end_time_sec", &ReplaySourceConfig::end_time_sec);

  py::class_<ReplaySession, std::shared_ptr<ReplaySession>>(m, "ReplaySession")
      .def("is_finished", &ReplaySession::is_finished)
      .def("stop", &ReplaySession::stop, py::call_guard<py::gil_scoped_release>());

  m.def("create_replay_source", &createReplaySource, py::arg("config"), py::arg("stream_data"));
}
