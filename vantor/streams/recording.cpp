// StreamDataInterface.record_to_brell: recording an interface's streams.

#include <pybind11/pybind11.h>

#include <string>

#include "streams/stream_data_interface_bindings.h"

namespace py = pybind11;

namespace tesri::vantor {

// Adds record_to_brell to the given class. The lambda passes the path straight to the interface's
// recordToBrell. No call guard is set, so the interpreter lock stays held for the whole call.
void defRecordToBrell(StreamDataInterfaceClass& cls) {
  cls.def(
      "record_to_brell",
      [](zendel::oss::IOssStreamDataInterface& self, const std::string& brellPath) { self.recordToBrell(brellPath); },
      py::arg("brell_path"));
}

}  // namespace tesri::vantor
