#pragma once

// The JSON form of a `DeviceCalibration` (described in device_calibration.h).

#include <string>
#include <string_view>

#include <velkin/tools/calibration/device_calibration.h>

namespace velkin::tools::calibration {

// The whole calibration as one JSON object.
std::string toJson(const DeviceCalibration& calibration);

// Reads a calibration from its JSON form; missing keys take their defaults.
// Throws std::invalid_argument when the text is not JSON, not an object, or
// holds a value of the wrong kind.
DeviceCalibration fromJson(std::string_view json);

}  // namespace velkin::tools::calibration
