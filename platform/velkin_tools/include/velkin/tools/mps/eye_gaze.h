#pragma once

// Eye gaze estimated by the device for one eye-tracking frame.

#include <chrono>
#include <string>

#include <Eigen/Core>

namespace velkin::tools::mps {

// Per-eye gaze angles and eye positions from which the vergence point
// follows. Angles in radians, translations in metres (CPF frame).
struct EyeGazeVergence {
  float left_yaw = 0.0F;
  float right_yaw = 0.0F;
  float left_yaw_low = 0.0F;
  float right_yaw_low = 0.0F;
  float left_yaw_high = 0.0F;
  float right_yaw_high = 0.0F;
  float tx_left_eye = 0.0F;
  float ty_left_eye = 0.0F;
  float tz_left_eye = 0.0F;
  float tx_right_eye = 0.0F;
  float ty_right_eye = 0.0F;
  float tz_right_eye = 0.0F;
  float left_pitch = 0.0F;
  float right_pitch = 0.0F;
  bool left_blink = false;
  bool right_blink = false;
  // Pupil diameters in metres.
  float left_pupil_diameter = 0.0F;
  float right_pupil_diameter = 0.0F;
  bool left_gaze_valid = false;
  bool right_gaze_valid = false;
  bool left_blink_valid = false;
  bool right_blink_valid = false;
};

struct EyeGaze {
  std::chrono::microseconds tracking_timestamp{0};
  // Combined gaze angles (radians), their confidence interval, and the
  // distance to the gaze point (metres).
  float yaw = 0.0F;
  float pitch = 0.0F;
  float depth = 0.0F;
  float yaw_low = 0.0F;
  float yaw_high = 0.0F;
  float pitch_low = 0.0F;
  float pitch_high = 0.0F;
  EyeGazeVergence vergence;
  std::string session_uid;
  Eigen::Vector3f spatial_gaze_point_in_cpf = Eigen::Vector3f::Zero();
  Eigen::Vector3f combined_gaze_origin_in_cpf = Eigen::Vector3f::Zero();
  bool spatial_gaze_point_valid = false;
  bool combined_gaze_valid = false;
};

}  // namespace velkin::tools::mps
