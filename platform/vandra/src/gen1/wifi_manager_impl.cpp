/*
 * Implements the simulated device's Wi-Fi manager on its DeviceState. Each method gives deviceCall
 * a call name and logged arguments, and its lambda reads or edits the visible networks, the known
 * networks, the connection status and the hotspot record. connectWifi and forgetWifi keep
 * wifiStatus and the device status's wifi_connected and wifi_ssid in step.
 */
#include <algorithm>

#include "gen1/device_call.h"
#include "gen1/managers.h"

namespace vandra::gen1 {

using namespace tesri::sdk;

namespace {

// The returned predicate holds a reference to `ssid`, so it must be used while that string lives,
// as each caller here does.
auto bySsid(const std::string& ssid) {
  return [&ssid](const WifiNetwork& network) { return network.ssid == ssid; };
}

}  // namespace

Result<WifiStatus> WifiManagerImpl::wifiStatus() {
  return deviceCall<WifiStatus>(*state_, "wifi_status", {}, [this] { return state_->wifiStatus; });
}

Result<WifiScanResult> WifiManagerImpl::scanWifi() {
  return deviceCall<WifiScanResult>(*state_, "scan_wifi", {}, [this] {
    WifiScanResult result{};
    result.networks = state_->visibleNetworks;
    result.device_mac_address = state_->macAddress;
    return result;
  });
}

Result<void> WifiManagerImpl::connectWifi(const std::string& ssid, const std::string& passphrase,
                                          WifiAuthentication auth, bool hidden, const std::string& username,
                                          bool disableOthers, bool skipInternetCheck) {
  // The passphrase is not logged: only whether one was given.
  std::vector<CallArg> args = {ssid,   !passphrase.empty(), static_cast<std::int64_t>(auth), hidden, username,
                               disableOthers, skipInternetCheck};
  return deviceCall<void>(*state_, "connect_wifi", std::move(args), [&]() -> Result<void> {
    auto& visible = state_->visibleNetworks;
    const auto found = std::find_if(visible.begin(), visible.end(), bySsid(ssid));
    // A hidden network may be joined even when the scan does not list it; an unlisted SSID that is
    // not hidden fails with WifiNoNetwork.
    if (found == visible.end() && !hidden) {
      return makeError(ErrorCode::WifiNoNetwork, "No network named " + ssid);
    }
    // The auth checked is the one the caller gives, not the listed network's; an unknown
    // non-hidden SSID already failed above, even without a passphrase.
    if (auth != WifiAuthentication::None && passphrase.empty()) {
      return makeError(ErrorCode::WifiInvalidAuth, "A passphrase is needed for " + ssid);
    }
    WifiNetwork network{};
    // A listed network keeps its scanned record, including its own auth; a hidden one is built
    // from the SSID and the given auth.
    if (found != visible.end()) {
      network = *found;
    } else {
      network.ssid = ssid;
      network.auth = {auth};
    }
    auto& known = state_->wifiStatus.known_networks;
    if (disableOthers) {
      // disableOthers forgets every known network first, leaving the new one as the only known
      // network.
      known.clear();
    }
    // No duplicates: a network already known by this SSID keeps its stored record and is not
    // updated.
    if (std::none_of(known.begin(), known.end(), bySsid(ssid))) {
      known.push_back(network);
    }
    state_->wifiStatus.enabled = true;
    state_->wifiStatus.network = network;
    // skipInternetCheck leaves reachability unset instead of reporting Ok.
    state_->wifiStatus.reachability = skipInternetCheck ? std::nullopt : std::optional(ReachabilityStatus::Ok);
    state_->status.wifi_connected = true;
    state_->status.wifi_ssid = ssid;
    return {};
  });
}

Result<void> WifiManagerImpl::forgetWifi(const std::string& ssid) {
  return deviceCall<void>(*state_, "forget_wifi", {ssid}, [&]() -> Result<void> {
    auto& known = state_->wifiStatus.known_networks;
    const auto found = std::find_if(known.begin(), known.end(), bySsid(ssid));
    // Forgetting fails for an SSID that is not known, even if it is visible.
    if (found == known.end()) {
      return makeError(ErrorCode::WifiNoNetwork, "No known network named " + ssid);
    }
    known.erase(found);
    // The connection drops only when the forgotten network is the current one; wifiStatus.enabled
    // keeps its value.
    if (state_->wifiStatus.network.ssid == ssid) {
      state_->wifiStatus.network = WifiNetwork{};
      state_->wifiStatus.reachability.reset();
      state_->status.wifi_connected = false;
      state_->status.wifi_ssid.clear();
    }
    return {};
  });
}

Result<void> WifiManagerImpl::keepWifiOn(bool keepOn) {
  return deviceCall<void>(*state_, "keep_wifi_on", {keepOn}, [&]() -> Result<void> {
    state_->keepWifiOn = keepOn;
    return {};
  });
}

Result<void> WifiManagerImpl::setDeviceHotspotStatus(bool enable, bool persistent) {
  return deviceCall<void>(*state_, "set_device_hotspot_status", {enable, persistent}, [&]() -> Result<void> {
    state_->hotspot.enabled = enable;
    return {};
  });
}

Result<WifiHotspotStatus> WifiManagerImpl::deviceHotspotStatus() {
  return deviceCall<WifiHotspotStatus>(*state_, "device_hotspot_status", {}, [this] { return state_->hotspot; });
}

}  // namespace vandra::gen1
