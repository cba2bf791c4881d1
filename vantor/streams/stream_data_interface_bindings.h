#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "zendel/oss/stream_data_interface.h"

namespace tesri::vantor {

// The Python class StreamDataInterface over the library's interface, held by
// shared ownership.
using StreamDataInterfaceClass =
    pybind11::class_<zendel::oss::IOssStreamDataInterface, std::shared_ptr<zendel::oss::IOssStreamDataInterface>>;


// Adds record_to_brell to the class (recording.cpp); called at the method's
// place in the class's member order.
void defRecordToBrell(StreamDataInterfaceClass& cls);

}  // namespace tesri::vantor
