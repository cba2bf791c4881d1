#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tesri::sdk {

// How a DeviceClient finds and connects to a device: by IPv4 address or USB
// serial, optionally through a given ADB executable.
struct DeviceClientConfig {
  std::string ip_v4_address;
  std::string device_serial;
  std::optional<std::string> adb_path;
  std::uint32_t connection_timeout_ms;
  std::int32_t reconnection_attempts = 2;
  std::uint8_t prefer_usb = 0;
  std::uint8_t verbose_transport = 0;
  std::uint16_t control_port = 0;
  bool enable_device_monitoring = false;
};

}  // namespace tesri::sdk
