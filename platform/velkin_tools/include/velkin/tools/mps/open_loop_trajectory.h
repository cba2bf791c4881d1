/*
 * Holds one odometry sample of the device: timestamps, quality score, session, the
 * odometry-from-device transform, and velocity and gravity vectors. The vectors default to zero
 * and the transform to identity.
 */
#pragma once

// High-frequency odometry pose of the device.

#include <chrono>
#include <string>

#include <Eigen/Core>

#include <velkin/tools/se3.h>

namespace velkin::tools::mps {

struct OpenLoopTrajectoryPose {
  std::chrono::microseconds tracking_timestamp{0};
  // This is in nanoseconds, while the Python-side record in records.h keeps utc_timestamp in
  // microseconds.
  std::chrono::nanoseconds utc_timestamp{0};
  float quality_score = 0.0F;
  std::string session_uid;
  SE3d transform_odometry_device;
  Eigen::Vector3d device_linear_velocity_odometry = Eigen::Vector3d::Zero();
  Eigen::Vector3d angular_velocity_device = Eigen::Vector3d::Zero();
  Eigen::Vector3d gravity_odometry = Eigen::Vector3d::Zero();
};

}  // namespace velkin::tools::mps
