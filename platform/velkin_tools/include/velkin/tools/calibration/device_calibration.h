#pragma once

// Factory calibration of every sensor of a device.
//
// Its JSON form (the text that `device_calibration_from_json_string` of the
// Python package reads) is one object:
//
//   {
//     "device_subtype": str,
//     "cameras": [{"label": str, "model": str, "params": [float],
//                  "image_width": int, "image_height": int,
//                  "readout_time_sec": float, "time_offset_sec": float,
//                  "T_device_sensor": <transform>}],
//     "imus": [{"label": str,
//               "accel": {"rectification": <3x3>, "bias": [x, y, z]},
//               "gyro": {"rectification": <3x3>, "bias": [x, y, z]},
//               "T_device_sensor": <transform>}],
//     "magnetometers": [{"label": str, "rectification": <3x3>, "bias": [x, y, z]}],
//     "barometers": [{"label": str, "slope": float, "offset_pa": float}],
//     "microphones": [{"label": str, "sensitivity_1k_dbv": float}]
//   }
//
// where <transform> is {"quaternion_wxyz": [w, x, y, z], "translation": [x, y, z]}
// and <3x3> is three rows of three numbers. Every key is optional; missing
// keys take the defaults below. A number that is NaN or infinite is written
// as null (JSON has no such numbers), and null reads back as NaN.

#include <string>
#include <vector>

#include <Eigen/Core>

#include <velkin/tools/se3.h>

namespace velkin::tools::calibration {

struct CameraCalibration {
  std::string label;
  std::string model;  // projection model name, e.g. "Fisheye624"
  std::vector<double> params;
  int image_width = 0;
  int image_height = 0;
  double readout_time_sec = 0.0;
  double time_offset_sec = 0.0;
  SE3d T_device_sensor;
};

// Measured value = rectification * true value + bias.
struct LinearRectification {
  Eigen::Matrix3d rectification = Eigen::Matrix3d::Identity();
  Eigen::Vector3d bias = Eigen::Vector3d::Zero();
};

struct ImuCalibration {
  std::string label;
  LinearRectification accel;
  LinearRectification gyro;
  SE3d T_device_sensor;
};

struct MagnetometerCalibration {
  std::string label;
  LinearRectification field;
};

struct BarometerCalibration {
  std::string label;
  double slope = 1.0;
  double offset_pa = 0.0;
};

struct MicrophoneCalibration {
  std::string label;
  double sensitivity_1k_dbv = 0.0;
};

struct DeviceCalibration {
  std::string device_subtype;
  std::vector<CameraCalibration> cameras;
  std::vector<ImuCalibration> imus;
  std::vector<MagnetometerCalibration> magnetometers;
  std::vector<BarometerCalibration> barometers;
  std::vector<MicrophoneCalibration> microphones;
};

}  // namespace velkin::tools::calibration
