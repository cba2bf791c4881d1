#pragma once

#include <cstdint>

#include "tesri/sdk/device/streaming_client_observer.h"
#include "velkin/tools/data_provider/pixel_frame.h"

// Deterministic content of the simulated first-generation streams, so that a
// test can recompute every pixel and sample it receives.
namespace vandra::gen1::content {

// Element (row y, column x, channel c) of an image with the given frame
// number is v = 31*y + 7*x + c + frame, reduced to the view's element type:
// modulo 2^8, 2^16, 2^10 or 2^12 for the integer views (by significant
// bits), v mod 2048 for half and 32-bit float views, v itself for 64-bit.
// `pitch` 0 packs the rows; extra bytes of wider rows are filled with 0xEE.
struct ImageShape {
  std::uint32_t camera_id = 0;
  std::uint8_t pixel_format = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t pitch = 0;
  std::uint64_t frame_number = 0;
  std::int64_t capture_timestamp_ns = 0;
};

tesri::sdk::ImageEvent makeImage(const ImageShape& shape);

// IMU sample n of one IMU (1 kHz): accel (0.01*(n%100), -0.5*imu, 9.81),
// gyro (0.001*(n%50), 0.002, -0.003), temperature 35 + imu.
velkin::tools::data_provider::MotionData imuSample(std::int32_t imuIndex, std::uint64_t n, std::int64_t timestampNs);

// Magnetometer sample n: mag (2e-5, -1e-5, 4e-5 + 1e-7*(n%10)) tesla.
velkin::tools::data_provider::MotionData magnetoSample(std::uint64_t n, std::int64_t timestampNs);

// Barometer sample n: 25 degrees, 101325 + (n%10) pascal.
velkin::tools::data_provider::BarometerData baroSample(std::uint64_t n, std::int64_t timestampNs);

// Audio block n: `frames` frames of 7 interleaved channels, sample
// ((n*frames + f)*7 + ch) % 65536 - 32768; one timestamp per frame (48 kHz).
tesri::sdk::AudioEvent audioBlock(std::uint64_t n, std::uint32_t frames, std::int64_t timestampNs);

}  // namespace vandra::gen1::content
