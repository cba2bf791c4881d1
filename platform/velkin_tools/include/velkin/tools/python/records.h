/*
 * Defines plain structs that mirror library records, using member types pybind11's standard
 * casters can convert: std::array for vectors and matrices, std::optional for parts that may be
 * absent, and chrono durations for times. Nothing here validates values. Whatever a binding or a
 * direct C++ fill stores is kept as is. Defaults come from member initialisers, so a default-made
 * record reads as zeros, identity scales and matrices, and UNKNOWN or INVALID statuses.
 */
#pragma once

// The package's Python-side records whose attribute types differ from the
// library records they are made from (lists instead of Eigen vectors, text
// instead of raw ids, enums instead of codes, time spans instead of counts).
// Each member is exposed under its own name; pybind11's casters check every
// assigned value. Modules that fill these records directly (record_api.h)
// include this header too.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <velkin/tools/data_provider/frontend_output.h>
#include <velkin/tools/mps/hand_tracking.h>
#include <velkin/tools/se3.h>

namespace velkin::tools::python {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

// Neutral scale factors, so a default record means the measurement is left unscaled rather than
// multiplied by zero.
inline constexpr Vec3 kOnes{1.0, 1.0, 1.0};
// Neutral non-orthogonality matrix; a zero-initialised Mat3 would collapse every axis instead.
inline constexpr Mat3 kIdentity3{Vec3{1.0, 0.0, 0.0}, Vec3{0.0, 1.0, 0.0}, Vec3{0.0, 0.0, 1.0}};

// sensor_data: VIO result.

struct ImageSize {
  int width = 0;
  int height = 0;
};

struct ProjectionModelParametersFloat {
  std::string type;
  std::vector<double> intrinsics;
  double readout_time_sec = 0.0;
  double max_radius_squared = 0.0;
  ImageSize image_size;
};

struct ImuMeasurementModelParametersFloat {
  // Scales default to ones and biases to zero, so an unfilled model passes measurements through
  // unchanged.
  Vec3 gyro_scale_vec = kOnes;
  Vec3 accel_scale_vec = kOnes;
  Vec3 accel_bias_m_sec2{};
  Vec3 gyro_bias_rad_sec{};
  Mat3 accel_nonorth = kIdentity3;
  Mat3 gyro_nonorth = kIdentity3;
  // Zero by default, so gravity has no effect on the gyro until this is filled.
  Mat3 gyro_g_sensitivity_rad_sec_per_m_sec2{};
  double dt_reference_accel_sec = 0.0;
  double dt_reference_gyro_sec = 0.0;
  SE3f t_imu_body_imu;
  double nominal_sampling_period_sec = 0.0;
  double accel_saturation_threshold_m_sec2 = 0.0;
  double gyro_saturation_threshold_rad_sec = 0.0;
};

struct OnlineCalibState {
  std::vector<ProjectionModelParametersFloat> cam_parameters;
  std::vector<SE3f> t_cam_body_imu;
  std::vector<std::int64_t> dt_ref_cam;
  std::vector<ImuMeasurementModelParametersFloat> imu_model_parameters;
};

struct FrontendOutput {
  std::string frontend_session_uid;
  std::uint32_t frame_id = 0;
  std::int64_t capture_timestamp_ns = 0;
  std::int64_t unix_timestamp_ns = 0;
  // Starts INVALID, so a record that is never filled does not read as a good pose.
  data_provider::VioStatus status = data_provider::VioStatus::INVALID;
  data_provider::TrackingQuality pose_quality = data_provider::TrackingQuality::UNKNOWN;
  data_provider::VisualTrackingQuality visual_tracking_quality =
      data_provider::VisualTrackingQuality::UNKNOWN;
  OnlineCalibState online_calib;
  std::vector<std::string> camera_serials;
  Vec3 gravity_in_odometry{};
  SE3f transform_odometry_bodyimu;
  SE3f transform_bodyimu_device;
  Vec3 linear_velocity_in_odometry{};
  Vec3 angular_velocity_in_bodyimu{};
};

// sensor_data and calibration: wrist-band configuration.

struct TendrelEmgCalibration {
  std::vector<double> gains;    // per channel
  std::vector<double> offsets;  // per channel
};

struct TendrelImuCalibration {
  Vec3 accel_scale = kOnes;
  Vec3 accel_bias_msec2{};
  Vec3 gyro_scale = kOnes;
  Vec3 gyro_bias_radsec{};
};

struct TendrelBatchConfiguration {
  std::uint32_t stream_id = 0;
  std::string sensor_model;
  std::uint64_t device_id = 0;
  std::string emg_calibration_params_json;
  // Empty optionals reach Python as None, and assigning None clears them.
  std::optional<TendrelEmgCalibration> emg_calibration;
  std::optional<TendrelImuCalibration> imu_calibration;
};

// mps.

struct EyeGazeVergence {
  double left_yaw = 0.0;
  double left_pitch = 0.0;
  double right_yaw = 0.0;
  double right_pitch = 0.0;
  double left_yaw_low = 0.0;
  double right_yaw_low = 0.0;
  double left_yaw_high = 0.0;
  double right_yaw_high = 0.0;
  double tx_left_eye = 0.0;
  double ty_left_eye = 0.0;
  double tz_left_eye = 0.0;
  double tx_right_eye = 0.0;
  double ty_right_eye = 0.0;
  double tz_right_eye = 0.0;
  bool left_blink = false;
  bool right_blink = false;
  bool left_gaze_valid = false;
  bool right_gaze_valid = false;
  bool left_blink_valid = false;
  bool right_blink_valid = false;
};

struct EyeGaze {
  std::chrono::microseconds tracking_timestamp{0};
  double yaw = 0.0;
  double pitch = 0.0;
  double depth = 0.0;
  double yaw_low = 0.0;
  double yaw_high = 0.0;
  double pitch_low = 0.0;
  double pitch_high = 0.0;
  EyeGazeVergence vergence;
  std::string session_uid;
  Vec3 combined_gaze_origin_in_cpf{};
  Vec3 spatial_gaze_point_in_cpf{};
  bool spatial_gaze_point_valid = false;
  bool combined_gaze_valid = false;
};

// Differs from mps::OpenLoopTrajectoryPose: the quality score is double, utc_timestamp is in
// microseconds, not nanoseconds, and the vectors are std::array, not Eigen. Copying between the
// two needs explicit conversion.
struct OpenLoopTrajectoryPose {
  std::string session_uid;
  std::chrono::microseconds tracking_timestamp{0};
  double quality_score = 0.0;
  std::chrono::microseconds utc_timestamp{0};
  SE3d transform_odometry_device;
  Vec3 device_linear_velocity_odometry{};
  Vec3 angular_velocity_device{};
  Vec3 gravity_odometry{};
};

struct WristAndPalmNormals {
  Vec3 palm_normal_device{};
  Vec3 wrist_normal_device{};
};

struct HandOneSide {
  double confidence = 0.0;
  // A fixed-size array, so pybind11's caster rejects an assigned list whose length is not
  // kNumHandLandmarks.
  std::array<Vec3, mps::kNumHandLandmarks> landmark_positions_device{};
  SE3d transform_device_wrist;
  // Absent (None in Python) when no normals were produced for this hand.
  std::optional<WristAndPalmNormals> wrist_and_palm_normal_device;
};

struct HandTrackingResult {
  std::chrono::microseconds tracking_timestamp{0};
  // Each hand is optional independently, so a frame may hold one, both or neither.
  std::optional<HandOneSide> left_hand;
  std::optional<HandOneSide> right_hand;
};

}  // namespace velkin::tools::python
