#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "zendel/oss/stream_data_interface.h"

namespace tesri::vantor {

// The Python class StreamDataInterface over the library's interface, held by
// shared ownership.
using StreamDataInterfaceClass =
    pybind11::class_<zendel::oss::IOssStreamDataInterface, std::shared_ptr<zendel::oss::IOssStreamDataInterface>>;

// A holder for a library interface whose last owner, when it goes, destroys
// the interface with the interpreter lock released (its destructor joins
// processor threads that may be waiting for the lock). Every interface that
// becomes a StreamDataInterface object should be held this way.
std::shared_ptr<zendel::oss::IOssStreamDataInterface> releasingLockOnDestruction(
    std::shared_ptr<zendel::oss::IOssStreamDataInterface> inner);

// Adds record_to_brell to the class (recording.cpp); called at the method's
// place in the class's member order.
void defRecordToBrell(StreamDataInterfaceClass& cls);

}  // namespace tesri::vantor
