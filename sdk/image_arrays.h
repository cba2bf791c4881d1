#pragma once

#include <memory>

#include <pybind11/pybind11.h>

#include "velkin/tools/data_provider/image_data.h"

namespace tesri::sdk_module {

// An unnamed capsule holding a copy of the image's shared owner; the copy is
// released when the capsule goes.
pybind11::capsule makeImageOwnerCapsule(const std::shared_ptr<velkin::tools::data_provider::PixelFrame>& owner);

// A numpy array over the pixels of the view (no copy): shape (height, width)
// or (height, width, channels), strides from the view's pitch, writable, with
// an owner capsule as base that keeps the pixels alive. The lock is held.
pybind11::object imageToPython(const velkin::tools::data_provider::ImageVariant& image,
                               std::shared_ptr<velkin::tools::data_provider::PixelFrame> owner);

}  // namespace tesri::sdk_module
