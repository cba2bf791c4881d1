#include <pybind11/pybind11.h>

#include "registration.h"

namespace py = pybind11;

PYBIND11_MODULE(vantor, m) {
  m.doc() = "Tesri Gen2 Client SDK For Python";
  m.attr("__name__") = "tesri.vantor";
  exportMessageTypes(m);
  exportDeviceControl(m);
  exportStreamDataInterface(m);
  exportHttpServer(m);
  exportWebRtcClient(m);
  exportMessageConverter(m);
  exportReplay(m);
}
