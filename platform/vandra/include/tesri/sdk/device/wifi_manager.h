#pragma once

#include <string>

#include "tesri/sdk/types.h"

namespace tesri::sdk {

// The device's Wi-Fi: scanning, joining and forgetting networks, hotspot.
class WifiManager {
 public:
  virtual ~WifiManager() = default;

  virtual Result<WifiStatus> wifiStatus() = 0;
  virtual Result<WifiScanResult> scanWifi() = 0;
  // ssid, passphrase, authentication, hidden network, username, disable
  // other networks, skip the internet check.
  virtual Result<void> connectWifi(const std::string& ssid, const std::string& passphrase,
                                   WifiAuthentication auth, bool hidden, const std::string& username,
                                   bool disableOthers, bool skipInternetCheck) = 0;
  virtual Result<void> forgetWifi(const std::string& ssid) = 0;
  virtual Result<void> keepWifiOn(bool keepOn) = 0;
  // enable the hotspot, and whether to keep it on while streaming.
  virtual Result<void> setDeviceHotspotStatus(bool enable, bool persistent) = 0;
  virtual Result<WifiHotspotStatus> deviceHotspotStatus() = 0;
};

}  // namespace tesri::sdk
