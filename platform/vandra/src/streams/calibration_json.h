#pragma once

#include <optional>
#include <string>

#include <velkin/tools/calibration.h>

namespace vandra::streams {

// Reads a calibration from its JSON text (the form deviceCalibrationToJson
// writes). Missing keys keep their defaults; a text that is not a JSON object,
// or a key of the wrong type, gives an empty optional.
std::optional<velkin::tools::calibration::DeviceCalibration> parseDeviceCalibrationJson(const std::string& text);

}  // namespace vandra::streams
