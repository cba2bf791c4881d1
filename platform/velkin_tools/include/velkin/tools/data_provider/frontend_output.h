#pragma once

// The result of the device's visual-inertial odometry (VIO) for one frame,
// with the online estimate of the camera and IMU calibration.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <Eigen/Core>

#include <velkin/tools/se3.h>

namespace velkin::tools::data_provider {

// Codes of `FrontendOutput::status`.
enum class VioStatus : std::uint8_t {
  VALID = 0,
  FILTER_NOT_INITIALIZED = 1,
  INVALID = 2,
};

// Codes of `FrontendOutput::pose_quality`.
enum class TrackingQuality : std::uint8_t {
  UNKNOWN = 0,
  GOOD = 1,
  BAD = 2,
  UNRECOVERABLE = 3,
};

// Codes of `FrontendOutput::visual_tracking_quality`.
enum class VisualTrackingQuality : std::uint8_t {
  UNKNOWN = 0,
  BAD = 1,
  GOOD = 2,
};

// Camera projection model of one camera.
struct ProjectionModelParameters {
  struct ImageSize {
    std::int16_t width = 0;
    std::int16_t height = 0;
  };

  std::string type;  // model name, e.g. "Fisheye624"
  std::vector<float> intrinsics;
  float readout_time_sec = 0.0F;
  float max_radius_squared = 0.0F;
  ImageSize image_size;
};

// Measurement model of one IMU.
struct ImuMeasurementModelParameters {
  Eigen::Vector3f gyro_scale_vec = Eigen::Vector3f::Ones();
  Eigen::Vector3f accel_scale_vec = Eigen::Vector3f::Ones();
  Eigen::Vector3f accel_bias_m_sec2 = Eigen::Vector3f::Zero();
  Eigen::Vector3f gyro_bias_rad_sec = Eigen::Vector3f::Zero();
  Eigen::Matrix3f accel_nonorth = Eigen::Matrix3f::Identity();
  Eigen::Matrix3f gyro_nonorth = Eigen::Matrix3f::Identity();
  Eigen::Matrix3f gyro_g_sensitivity_rad_sec_per_m_sec2 = Eigen::Matrix3f::Zero();
  float dt_reference_accel_sec = 0.0F;
  float dt_reference_gyro_sec = 0.0F;
  SE3f t_imu_body_imu;
  float nominal_sampling_period_sec = 0.0F;
  float accel_saturation_threshold_m_sec2 = 0.0F;
  float gyro_saturation_threshold_rad_sec = 0.0F;
};

struct OnlineCalibState {
  std::vector<ProjectionModelParameters> cam_parameters;
  std::vector<SE3f> t_cam_body_imu;  // one per camera
  std::vector<std::int64_t> dt_ref_cam;  // camera time offsets, ns
  std::vector<ImuMeasurementModelParameters> imu_model_parameters;
};

struct FrontendOutput {
  std::array<std::uint8_t, 16> frontend_session_uid{};
  std::uint32_t frame_id = 0;
  std::int64_t capture_timestamp_ns = 0;
  std::int64_t unix_timestamp_ns = 0;
  std::uint8_t status = static_cast<std::uint8_t>(VioStatus::INVALID);
  std::uint8_t pose_quality = static_cast<std::uint8_t>(TrackingQuality::UNKNOWN);
  std::uint8_t visual_tracking_quality = static_cast<std::uint8_t>(VisualTrackingQuality::UNKNOWN);
  OnlineCalibState online_calib;
  std::vector<std::string> camera_serials;
  Eigen::Vector3f gravity_in_odometry = Eigen::Vector3f::Zero();
  SE3f transform_odometry_bodyimu;
  SE3f transform_bodyimu_device;
  Eigen::Vector3f linear_velocity_in_odometry = Eigen::Vector3f::Zero();
  Eigen::Vector3f angular_velocity_in_bodyimu = Eigen::Vector3f::Zero();
};

}  // namespace velkin::tools::data_provider
