#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tesri/sdk/types/enums.h"

namespace tesri::sdk {

// Fields without an initialiser have no default: value-initialise the record
// (`WifiStatus{}`) to start from zeros.

struct WifiHotspotStatus {
  bool enabled;
  std::string ssid;
  std::string passphrase;
};

struct WifiNetwork {
  std::string ssid;
  std::vector<WifiAuthentication> auth;
  std::optional<std::int32_t> signal;
};

struct WifiStatus {
  bool enabled;
  WifiNetwork network;
  std::optional<ReachabilityStatus> reachability;
  std::vector<WifiNetwork> known_networks;
};

struct WifiScanResult {
  std::vector<WifiNetwork> networks;
  std::string device_mac_address;
};

// "SSID: lab, auth: [WPA, EAP], signal: -40"; the auth and signal parts are
// left out when empty or absent.
inline std::ostream& operator<<(std::ostream& os, const WifiNetwork& network) {
  os << "SSID: " << network.ssid;
  if (!network.auth.empty()) {
    os << ", auth: [";
    for (std::size_t i = 0; i < network.auth.size(); ++i) {
      if (i != 0) {
        os << ", ";
      }
      os << network.auth[i];
    }
    os << "]";
  }
  if (network.signal) {
    os << ", signal: " << *network.signal;
  }
  return os;
}

// "Found N networks." followed by one " - <network>" line per network.
inline std::ostream& operator<<(std::ostream& os, const WifiScanResult& result) {
  os << "Found " << result.networks.size() << " networks.";
  for (const WifiNetwork& network : result.networks) {
    os << std::endl << " - " << network;
  }
  return os;
}

}  // namespace tesri::sdk
