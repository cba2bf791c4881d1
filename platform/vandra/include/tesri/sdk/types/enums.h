#pragma once

#include <cstdint>
#include <ostream>

namespace tesri::sdk {

// Cameras of a first-generation device. Plain enum: values convert to their
// integer, so callers may compare them with camera indices directly.
enum CameraId : std::int32_t {
  Slam1 = 0,
  Slam2 = 1,
  Rgb = 2,
  EyeTrack = 3,
  Invalid = 4,
};

enum class TimeSyncMode : std::int32_t {
  NotEnabled = 0,
  Timecode = 1,
  Ntp = 2,
  TicSyncClient = 3,
  TicSyncServer = 4,
};

enum class ConnectionQuality : std::int32_t {
  Unknown = 0,
  Good = 1,
  Medium = 2,
  Bad = 3,
};

enum class SynchronizationStability : std::int32_t {
  WarmingUp = 0,
  Stable = 1,
};

enum class RecordingState : std::int32_t {
  Unknown = 0,
  NotStarted = 1,
  Started = 2,
  Recording = 3,
  Stopped = 4,
};

enum class StreamingState : std::int32_t {
  Unknown = 0,
  NotStarted = 1,
  Started = 2,
  Streaming = 3,
  Stopped = 4,
};

enum class StreamingInterface : std::int32_t {
  WifiStation = 0,
  Usb = 1,
  WifiSoftAp = 3,
};

enum class WifiAuthentication : std::int32_t {
  None = 1,
  Eap = 2,
  Wpa = 3,
  Wep = 4,
};

enum class ReachabilityStatus : std::int32_t {
  Ok = 0,
  VonnikServerUnreachable = 1,
  InternetUnreachable = 2,
  RouterUnreachable = 3,
};

enum class DeviceMode : std::int32_t {
  Research = 0,
  Partner = 1,
  Prototype = 2,
};

enum class DdsRpcState : std::int32_t {
  Off = 0,
  On = 1,
};

// Writes the authentication kind as the device reports it ("WPA", ...);
// values without a name are written as their number.
inline std::ostream& operator<<(std::ostream& os, WifiAuthentication auth) {
  switch (auth) {
    case WifiAuthentication::None:
      return os << "NONE";
    case WifiAuthentication::Eap:
      return os << "EAP";
    case WifiAuthentication::Wpa:
      return os << "WPA";
    case WifiAuthentication::Wep:
      return os << "WEP";
  }
  return os << static_cast<std::int32_t>(auth);
}

}  // namespace tesri::sdk
