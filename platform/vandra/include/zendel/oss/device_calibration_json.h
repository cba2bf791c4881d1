#pragma once

#include <string>

#include <velkin/tools/calibration.h>

namespace zendel::oss {

// The whole calibration as one JSON text, in the form that the sensor-data
// package's device_calibration_from_json_string reads.
std::string deviceCalibrationToJson(const velkin::tools::calibration::DeviceCalibration& calibration);

}  // namespace zendel::oss
