#pragma once

// Deterministic content of a simulated second-generation device: one message
// of any stream, built from a seed, the message's index within its stream and
// its timestamp. The same arguments always give the same bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zendel/message.h"

namespace vandra::streams {

enum class SimStream {
  DeviceCalibration,
  Rgb,
  Slam,
  Et,
  Imu,
  Magnetometer,
  Audio,
  Barometer,
  Gnss,
  PhoneLocation,
  Ppg,
  BluetoothBeacon,
  WifiBeacon,
  EyeGaze,
  HandPose,
  Vio,
  VioHighFreq,
  TendrelBatch,
  TimeDomainMapping,
};

struct SimStreamInfo {
  SimStream stream;
  const char* name;            // e.g. "imu", "rgb", "device_calibration"
  zendel::MessageType type;    // message-type code of its messages
  std::int64_t periodNs;       // time between two messages; 0 = sent once, first
  std::uint32_t recordsPerMessage;  // samples/beacons/poses per message
};

inline constexpr std::size_t kSimStreamCount = 19;

// Every stream of a simulated device, calibration first. A constant table
// with nothing to destroy, so generator threads may read it at any time,
// static destruction included.
const std::array<SimStreamInfo, kSimStreamCount>& simStreams();
std::optional<SimStreamInfo> simStreamByName(const std::string& name);

// The calibration JSON that a simulated device with this serial sends.
std::string simulatedCalibrationJson(const std::string& deviceSerial);

// Message `index` of a stream, stamped `timestampNs`.
zendel::SharedMessage makeSimulatedMessage(SimStream stream, std::uint64_t seed, std::uint64_t index,
                                           std::int64_t timestampNs, const std::string& deviceSerial);

}  // namespace vandra::streams
