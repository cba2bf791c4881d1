#include "streams/calibration_json.h"

#include <stdexcept>

#include <velkin/tools/calibration/device_calibration_json.h>

#include "zendel/oss/device_calibration_json.h"

// The device calibration travels as the JSON text of the sensor-data package,
// so the library reads and writes it with the package's own codec.

namespace vandra::streams {

std::optional<velkin::tools::calibration::DeviceCalibration> parseDeviceCalibrationJson(const std::string& text) {
  try {
    return velkin::tools::calibration::fromJson(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace vandra::streams

namespace zendel::oss {

std::string deviceCalibrationToJson(const velkin::tools::calibration::DeviceCalibration& calibration) {
  return velkin::tools::calibration::toJson(calibration);
}

}  // namespace zendel::oss
