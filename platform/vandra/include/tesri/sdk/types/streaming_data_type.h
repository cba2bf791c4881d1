#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>

namespace tesri::sdk {

// Kinds of data a streaming subscription asks for. The values are single-bit
// flags that combine with operator|; a combined value names no member.
enum class StreamingDataType : std::uint32_t {
  Unknown = 1,
  Rgb = 2,
  Slam = 4,
  EyeTrack = 8,
  Audio = 32,
  Imu = 64,
  Magneto = 128,
  Baro = 256,
  BatteryStatus = 32768,
  TimeSync = 512,
};

inline StreamingDataType operator|(StreamingDataType a, StreamingDataType b) {
  return static_cast<StreamingDataType>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}

}  // namespace tesri::sdk

namespace std {
template <>
struct hash<tesri::sdk::StreamingDataType> {
  size_t operator()(tesri::sdk::StreamingDataType type) const noexcept {
    return hash<uint32_t>{}(static_cast<uint32_t>(type));
  }
};
}  // namespace std

namespace tesri::sdk {

// Requested queue length per data type of a streaming subscription.
using MessageQueueSizeMap = std::unordered_map<StreamingDataType, std::uint32_t>;

}  // namespace tesri::sdk
