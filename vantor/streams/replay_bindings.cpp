// Session replay bindings: ReplaySourceConfig, ReplaySession and
// create_replay_source.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>

#include "registration.h"
#include "tesri/common/lock_release.h"
#include "tesri/common/python_holders.h"
#include "zendel/oss/stream_data_interface.h"
#include "zendel/sdk/replay/replay.h"

namespace py = pybind11;

namespace {

using zendel::sdk::replay::ReplaySession;
using zendel::sdk::replay::ReplaySourceConfig;

std::shared_ptr<ReplaySession> createReplaySource(
    const ReplaySourceConfig& config, const std::shared_ptr<zendel::oss::IOssStreamDataInterface>& streamData) {
  // The library factory runs inside withoutLock, and the session it returns is handed to
  // lockReleasingOwner before any Python code sees it.
  auto owned = tesri::common::lockReleasingOwner(
      tesri::common::withoutLock([&] { return zendel::sdk::replay::createReplaySource(config, streamData); }));
  // A null session reaches Python as None and is never tracked, so stopLiveReplays only visits
  // real sessions.
  if (owned) {
    tesri::common::liveObjects<ReplaySession>().track(owned);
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
            // None resets the optional path. Anything else must convert to str, or the cast raises
            // and the config keeps its old path.
            if (value.is_none()) {
              self.metadata_path.reset();
            } else {
              self.metadata_path = value.cast<std::string>();
            }
          })
      .def_readwrite("speed_multiplier", &ReplaySourceConfig::speed_multiplier)
      .def_readwrite("start_time_sec", &ReplaySourceConfig::start_time_sec)
      .def_readwrite("end_time_sec", &ReplaySourceConfig::end_time_sec);

  // stop is bound through releasingLock rather than directly. is_finished is bound plainly and
  // runs with the interpreter lock held.
  py::class_<ReplaySession, std::shared_ptr<ReplaySession>>(m, "ReplaySession")
      .def("is_finished", &ReplaySession::is_finished)
      .def("stop", tesri::common::releasingLock(&ReplaySession::stop));

  m.def("create_replay_source", &createReplaySource, py::arg("config"), py::arg("stream_data"));
}

// Stops every session still in the registry. The function is not registered with atexit here, so
// whoever calls stopLiveReplays decides when replays stop.
void stopLiveReplays() {
  tesri::common::liveObjects<ReplaySession>().stopAll([](ReplaySession& session) { session.stop(); });
}
