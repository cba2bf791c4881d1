/*
 * Builds deterministic sensor payloads from an index and a timestamp alone, keeping no state
 * between calls, so equal inputs always give equal output. Images go through fillPixels, which
 * writes one formula per element and converts it to the element type. IMU, magnetometer and
 * barometer values cycle with n modulo small periods. Audio blocks carry seven interleaved
 * channels whose sample counter continues across blocks.
 */
#include "gen1/sim_content.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>

#include <Eigen/Core>

namespace vandra::gen1::content {

using velkin::tools::data_provider::AudioData;
using velkin::tools::data_provider::AudioDataRecord;
using velkin::tools::data_provider::BarometerData;
using velkin::tools::data_provider::ImageData;
using velkin::tools::data_provider::ImageDataRecord;
using velkin::tools::data_provider::MotionData;
using velkin::tools::data_provider::PixelFrame;
using velkin::tools::data_provider::pixelLayout;

namespace {

constexpr std::uint8_t kPaddingByte = 0xEE;
constexpr int kAudioChannels = 7;
constexpr std::int64_t kAudioRateHz = 48000;

// Significant bits of the 16-bit formats: 16, 10 or 12 (index within its group).
int significantBits16(std::uint8_t format) {
  // Formats 4 to 12 form groups of three, and the index within the group picks the bit count.
  // Format 5 gives (5-4)%3 = 1, so 10 bits; format 9 gives 5%3 = 2, so 12 bits. Every other format
  // counts as 16 bits.
  if (format < 4 || format > 12) {
    return 16;
  }
  static constexpr int kBits[] = {16, 10, 12};
  return kBits[(format - 4) % 3];
}

template <typename T>
void writeElement(std::uint8_t* at, std::uint64_t v, int bits) {
  // Half and float keep v mod 2048, which both represent exactly as integers. 64-bit elements take
  // v whole. Other integers are masked to `bits`: with 10 bits, v = 1030 becomes 1030 & 1023 = 6.
  T value{};
  if constexpr (std::is_same_v<T, Eigen::half> || std::is_same_v<T, float>) {
    value = T(static_cast<float>(v % 2048));
  } else if constexpr (sizeof(T) == 8) {
    value = static_cast<T>(v);
  } else {
    value = static_cast<T>(v & ((std::uint64_t{1} << bits) - 1));
  }
  // memcpy stores into the byte buffer without any alignment or aliasing requirement.
  std::memcpy(at, &value, sizeof(T));
}

void fillPixels(PixelFrame& frame, std::uint64_t frameNumber) {
  const auto layout = pixelLayout(frame.pixel_format);
  const std::size_t pitch = frame.rowPitch();
  // The whole buffer starts as padding, so row bytes past the last element keep 0xEE.
  frame.pixels.assign(pitch * frame.height, kPaddingByte);
  // One-byte elements get 8 bits, through the uint8_t truncation in the byte loop below.
  const int bits = layout.element_size == 1 ? 8 : significantBits16(frame.pixel_format);
  const std::uint8_t format = frame.pixel_format;
  for (std::uint32_t y = 0; y < frame.height; ++y) {
    std::uint8_t* row = frame.pixels.data() + y * pitch;
    if (layout.element_size == 1) {
      // The common case (camera frames): one byte per element.
      const auto base = static_cast<std::uint8_t>(31u * y + frameNumber);
      for (std::size_t x = 0; x < frame.width; ++x) {
        for (std::size_t c = 0; c < layout.channels; ++c) {
          row[x * layout.channels + c] = static_cast<std::uint8_t>(base + 7u * x + c);
        }
      }
      continue;
    }
    for (std::uint32_t x = 0; x < frame.width; ++x) {
      for (std::size_t c = 0; c < layout.channels; ++c) {
        const std::uint64_t v = 31ull * y + 7ull * x + c + frameNumber;
        std::uint8_t* at = row + (x * layout.channels + c) * layout.element_size;
        // Checked before the element size, so format 13 is written as half rather than as
        // uint16_t.
        if (format == 13) {
          writeElement<Eigen::half>(at, v, 16);
        } else if (layout.element_size == 2) {
          writeElement<std::uint16_t>(at, v, bits);
        } else if (layout.element_size == 4) {
          writeElement<float>(at, v, 32);
        } else {
          // Any element size other than 1, 2 or 4 is written as a 64-bit integer.
          writeElement<std::uint64_t>(at, v, 64);
        }
      }
    }
  }
}

}  // namespace

tesri::sdk::ImageEvent makeImage(const ImageShape& shape) {
  auto frame = std::make_shared<PixelFrame>();
  frame->pixel_format = shape.pixel_format;
  frame->width = shape.width;
  frame->height = shape.height;
  frame->stride = shape.pitch;
  fillPixels(*frame, shape.frame_number);

  ImageData image;
  image.pixel_frame = std::move(frame);
  ImageDataRecord record;
  record.camera_id = shape.camera_id;
  // Group id equals the frame number, and the mask below holds only this camera's bit.
  record.group_id = shape.frame_number;
  // One bit per camera of the group; a camera id past the mask's 64 bits has none.
  record.group_mask = shape.camera_id < 64 ? std::uint64_t{1} << shape.camera_id : 0;
  record.frame_number = shape.frame_number;
  record.exposure_duration = 0.005;
  record.gain = 1.0;
  record.capture_timestamp_ns = shape.capture_timestamp_ns;
  // Fixed metadata: arrival 3 ms after capture, 5 ms exposure, gain 1, 30 degrees.
  record.arrival_timestamp_ns = shape.capture_timestamp_ns + 3'000'000;
  record.temperature = 30.0;
  return {std::move(image), record};
}

MotionData imuSample(std::int32_t imuIndex, std::uint64_t n, std::int64_t timestampNs) {
  MotionData sample;
  sample.accel_valid = true;
  sample.gyro_valid = true;
  sample.mag_valid = false;
  sample.temperature = 35.0 + imuIndex;
  sample.capture_timestamp_ns = timestampNs;
  sample.arrival_timestamp_ns = timestampNs + 2'000'000;
  // For n = 150 and IMU 1: accel (0.5, -0.5, 9.81) and gyro x 0.001*0 = 0.
  sample.accel_msec2 = {0.01f * static_cast<float>(n % 100), -0.5f * static_cast<float>(imuIndex), 9.81f};
  sample.gyro_radsec = {0.001f * static_cast<float>(n % 50), 0.002f, -0.003f};
  return sample;
}

MotionData magnetoSample(std::uint64_t n, std::int64_t timestampNs) {
  MotionData sample;
  sample.mag_valid = true;
  sample.temperature = 33.0;
  sample.capture_timestamp_ns = timestampNs;
  sample.arrival_timestamp_ns = timestampNs + 2'000'000;
  // Only z varies, stepping 1e-7 tesla over ten samples.
  sample.mag_tesla = {2e-5f, -1e-5f, 4e-5f + 1e-7f * static_cast<float>(n % 10)};
  return sample;
}

BarometerData baroSample(std::uint64_t n, std::int64_t timestampNs) {
  BarometerData sample;
  sample.capture_timestamp_ns = timestampNs;
  sample.temperature = 25.0;
  // Pressure cycles from 101325 to 101334 pascal.
  sample.pressure = 101325.0 + static_cast<double>(n % 10);
  return sample;
}

tesri::sdk::AudioEvent audioBlock(std::uint64_t n, std::uint32_t frames, std::int64_t timestampNs) {
  AudioData audio;
  AudioDataRecord record;
  audio.data.reserve(std::size_t{frames} * kAudioChannels);
  record.capture_timestamps_ns.reserve(frames);
  for (std::uint32_t f = 0; f < frames; ++f) {
    // The frame counter continues across blocks: block 1 of 960 frames starts at frameIndex 960.
    const std::uint64_t frameIndex = n * frames + f;
    for (int ch = 0; ch < kAudioChannels; ++ch) {
      // Values stay within -32768..32767. For frameIndex 960 and channel 0: 6720 % 65536 - 32768 =
      // -26048.
      const auto value = static_cast<std::int32_t>((frameIndex * kAudioChannels + ch) % 65536) - 32768;
      audio.data.push_back(value);
      // The absolute value is taken in 64 bits.
      audio.max_amplitude = std::max<std::int64_t>(audio.max_amplitude, value < 0 ? -std::int64_t{value} : value);
    }
    // Multiplying before dividing keeps precision and stays within int64 for any 32-bit f; f = 1
    // gives 20833 ns after truncation.
    record.capture_timestamps_ns.push_back(timestampNs + static_cast<std::int64_t>(f) * 1'000'000'000 / kAudioRateHz);
  }
  return {std::move(audio), std::move(record)};
}

}  // namespace vandra::gen1::content
