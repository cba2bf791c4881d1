#pragma once

// Hand tracking result for one frame: up to one tracked hand per side.

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

#include <Eigen/Core>

#include <velkin/tools/se3.h>

namespace velkin::tools::mps {

constexpr std::size_t kNumHandLandmarks = 21;

using HandLandmarks = std::array<Eigen::Vector3d, kNumHandLandmarks>;

inline HandLandmarks zeroHandLandmarks() {
  HandLandmarks landmarks;
  landmarks.fill(Eigen::Vector3d::Zero());
  return landmarks;
}

struct HandTrackingResult {
  struct OneSide {
    // Unit normals in the device frame.
    struct WristAndPalmNormals {
      Eigen::Vector3d palm_normal_device = Eigen::Vector3d::Zero();
      Eigen::Vector3d wrist_normal_device = Eigen::Vector3d::Zero();
    };

    double confidence = 0.0;
    HandLandmarks landmark_positions_device = zeroHandLandmarks();  // in landmark order
    SE3d transform_device_wrist;
    std::optional<WristAndPalmNormals> wrist_and_palm_normal_device;
  };

  std::chrono::microseconds tracking_timestamp{0};
  std::optional<OneSide> left_hand;
  std::optional<OneSide> right_hand;
};

}  // namespace velkin::tools::mps
