#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tesri/sdk/types/enums.h"

namespace tesri::sdk {

// Fields without an initialiser have no default: value-initialise the records
// (`DeviceStatus{}`) to start from zeros.

struct DeviceStatus {
  std::uint32_t battery_level;
  bool charger_connected;
  bool charging;
  bool wifi_enabled;
  bool wifi_configured;
  bool wifi_connected;
  std::string wifi_ip_address;
  std::string wifi_device_name;
  std::string wifi_ssid;
  bool logged_in;
  bool developer_mode;
  bool adb_enabled;
  bool thermal_mitigation_triggered;
  float skin_temp_celsius;
  std::uint32_t storage_free_mb;
  std::string default_recording_profile;
  bool is_recording_allowed;
  DeviceMode device_mode;
  std::uint8_t privacy_mode;
  std::string build_fingerprint;
};

struct DdsRpcEnabledStatus {
  DdsRpcState state;
  std::optional<std::string> shared_session_id;
};

}  // namespace tesri::sdk
