#pragma once

// Bluetooth and Wi-Fi beacons seen by the device's radios.

#include <cstdint>
#include <string>
#include <vector>

namespace velkin::tools::data_provider {

struct BluetoothBeaconData {
  std::int64_t system_timestamp_ns = 0;
  std::int64_t board_timestamp_ns = 0;
  std::int64_t board_scan_request_start_timestamp_ns = 0;
  std::int64_t board_scan_request_complete_timestamp_ns = 0;
  std::string unique_id;
  float tx_power = 0.0F;  // dBm
  float rssi = 0.0F;      // dBm
  float freq_mhz = 0.0F;
};

struct WifiBeaconData {
  std::int64_t system_timestamp_ns = 0;
  std::int64_t board_timestamp_ns = 0;
  std::int64_t board_scan_request_start_timestamp_ns = 0;
  std::int64_t board_scan_request_complete_timestamp_ns = 0;
  std::string ssid;
  std::string bssid_mac;
  float rssi = 0.0F;  // dBm
  float freq_mhz = 0.0F;
  // Signal strength per receive antenna, dBm.
  std::vector<float> rssi_per_antenna;
};

}  // namespace velkin::tools::data_provider
