// Start-up of tesri.vantor, the second-generation module.

#include <pybind11/pybind11.h>

#include "gil_safe_python_object.h"
#include "registration.h"
#include "zendel/sdk/log.h"

namespace py = pybind11;

namespace {

// Before the interpreter finalises, library threads stop calling into Python
// and holders released later leak their references instead.
void stopDeliveryAtExit() {
  py::module_::import("atexit").attr("register")(py::cpp_function([] { tesri::vantor::closePythonDelivery(); }));
}

}  // namespace

PYBIND11_MODULE(vantor, m) {
  m.doc() = "Tesri Gen2 Client SDK For Python";
  m.attr("__name__") = "tesri.vantor";
  m.attr("Level") = py::module_::import("tesri.sdk").attr("Level");
  m.def("set_log_level", &zendel::sdk::setLogLevel);
  zendel::sdk::setLogLevel(mirel::logging::Level::Info);
  py::module_::import("velkin_tools.core.data_provider");
  stopDeliveryAtExit();
  exportMessageTypes(m);
  exportDeviceControl(m);
  exportStreamDataInterface(m);
  exportHttpServer(m);
  exportWebRtcClient(m);
  exportMessageConverter(m);
  exportReplay(m);
}
