#pragma once

// One IMU or magnetometer sample.

#include <array>
#include <cstdint>

namespace velkin::tools::data_provider {

struct MotionData {
  bool accel_valid = false;
  bool gyro_valid = false;
  bool mag_valid = false;
  double temperature = 0.0;  // degrees Celsius
  std::int64_t capture_timestamp_ns = 0;
  std::int64_t arrival_timestamp_ns = 0;
  std::array<float, 3> accel_msec2{};  // x, y, z in m/s^2
  std::array<float, 3> gyro_radsec{};  // x, y, z in rad/s
  std::array<float, 3> mag_tesla{};    // x, y, z in tesla
};

}  // namespace velkin::tools::data_provider
