// Start-up of tesri.vantor, the second-generation module.

#include <pybind11/pybind11.h>

#include "registration.h"
#include "tesri/common/exit_sequence.h"
#include "tesri/common/main_interpreter_module.h"
#include "zendel/sdk/log.h"

namespace py = pybind11;

TESRI_MAIN_INTERPRETER_MODULE(vantor, "tesri.vantor", m) {
  m.doc() = "Tesri Gen2 Client SDK For Python";
  m.attr("__name__") = "tesri.vantor";
  m.attr("Level") = py::module_::import("tesri.sdk").attr("Level");
  m.def("set_log_level", &zendel::sdk::setLogLevel);
  zendel::sdk::setLogLevel(mirel::logging::Level::Info);
  py::module_::import("velkin_tools.core.data_provider");
  exportMessageTypes(m);
  exportDeviceControl(m);
  exportStreamDataInterface(m);
  exportHttpServer(m);
  exportWebRtcClient(m);
  exportMessageConverter(m);
  exportReplay(m);

  // At interpreter exit: deliveries into Python stop, then the servers stop
  // taking data, replays stop reading and WebRTC clients disconnect, and the
  // interpreter gate closes last (see tesri/common/exit_sequence.h).
  tesri::common::installExitSequence({
      {"HTTP streaming servers", &stopLiveHttpServers},
      {"replays", &stopLiveReplays},
      {"WebRTC clients", &stopLiveWebRtcClients},
  });
}
