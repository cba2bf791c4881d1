/*
 * Fills a new simulated device's state with fixed defaults: identity info, a status, factory
 * calibration as JSON text, DDS RPC off, and three visible Wi-Fi networks. Whether the device has
 * an IP address decides its Wi-Fi picture. With an address it is connected to the first visible
 * network, which is also its only known network. Without one it is unconnected and has no SSID.
 * The values that differ between devices are derived from the serial and the product.
 */
#include "gen1/device_state.h"

#include <nlohmann/json.hpp>

namespace vandra::gen1 {

using namespace tesri::sdk;

namespace {

// Factory calibration of a simulated device: its five cameras' intrinsics
// and the two IMUs, keyed by the device's serial.
std::string factoryCalibration(const std::string& serial) {
  // Each camera's principal point is its image center, so the 640x480 camera gets params {241.0,
  // 320.0, 240.0}. ImageSizeHw lists height before width.
  nlohmann::json cameras = nlohmann::json::array();
  const struct {
    const char* label;
    int width;
    int height;
    double focal;
  } kCameras[] = {{"camera-slam-left", 640, 480, 241.0},
                  {"camera-slam-right", 640, 480, 241.5},
                  {"camera-rgb", 1408, 1408, 610.0},
                  {"camera-et-left", 320, 240, 120.0},
                  {"camera-et-right", 320, 240, 120.0}};
  for (const auto& camera : kCameras) {
    cameras.push_back({{"Label", camera.label},
                       {"ImageSizeHw", {camera.height, camera.width}},
                       {"Projection",
                        {{"Name", "FisheyeRadTanThinPrism"},
                         {"Params", {camera.focal, camera.width / 2.0, camera.height / 2.0}}}}});
  }
  nlohmann::json imus = nlohmann::json::array();
  // Both IMUs get zero bias and unit scale, so their calibration applies no correction.
  for (const char* label : {"imu-left", "imu-right"}) {
    imus.push_back({{"Label", label},
                    {"Accelerometer", {{"Bias", {0.0, 0.0, 0.0}}, {"Scale", {1.0, 1.0, 1.0}}}},
                    {"Gyroscope", {{"Bias", {0.0, 0.0, 0.0}}, {"Scale", {1.0, 1.0, 1.0}}}}});
  }
  const nlohmann::json calibration = {{"DeviceClassInfo", {{"BuildVersion", "EVT4"}, {"DeviceClass", "Gen1"}}},
                                      {"Serial", serial},
                                      {"CameraCalibrations", cameras},
                                      {"ImuCalibrations", imus}};
  // The JSON is serialized once here. The text is stored in calibrationJson and returned unchanged
  // by factoryCalibrationJson and by the recording manager's sensorsCalibration.
  return calibration.dump();
}

WifiNetwork network(const std::string& ssid, std::vector<WifiAuthentication> auth, int signal) {
  // Value-initialized, so any field not set below starts zero or empty.
  WifiNetwork n{};
  n.ssid = ssid;
  n.auth = std::move(auth);
  n.signal = signal;
  return n;
}

}  // namespace

DeviceState::DeviceState(std::string serialNumber, std::string ipAddress, std::string productName, bool onUsb)
    : serial(std::move(serialNumber)), ip(std::move(ipAddress)), product(std::move(productName)), usb(onUsb) {
  info.board = "gen1-board";
  info.bootloader = "unknown";
  info.brand = "Tesri";
  info.device = "gen1";
  info.host = "build-host";
  info.id = "QP1A.190711.020";
  info.manufacturer = "Tesri";
  info.model = product;
  info.product = product;
  info.serial = serial;
  info.time = 1700000000000ull;
  info.type = "user";
  info.user = "builder";

  status.battery_level = 87;
  status.charger_connected = false;
  status.charging = false;
  status.wifi_enabled = true;
  status.wifi_configured = true;
  // An empty ip leaves the device without Wi-Fi: it reports not connected, has an empty SSID, and
  // skips the wifiStatus block further down.
  status.wifi_connected = !ip.empty();
  status.wifi_ip_address = ip;
  status.wifi_device_name = "gen1-" + serial;
  status.wifi_ssid = ip.empty() ? "" : "lab";
  status.logged_in = true;
  status.developer_mode = true;
  status.adb_enabled = true;
  status.thermal_mitigation_triggered = false;
  status.skin_temp_celsius = 31.5f;
  status.storage_free_mb = 48000;
  status.default_recording_profile = "profile8";
  status.is_recording_allowed = true;
  status.device_mode = DeviceMode::Research;
  status.privacy_mode = 0;
  status.build_fingerprint = "tesri/gen1/gen1:10/QP1A/1:user/release-keys";

  // Computed once per device from the serial set above.
  calibrationJson = factoryCalibration(serial);
  dds.state = DdsRpcState::Off;

  ticSync.server_id = "";
  ticSync.session_id = "";

  visibleNetworks = {network("lab", {WifiAuthentication::Wpa}, -40),
                     network("guest", {WifiAuthentication::None}, -67),
                     network("corp", {WifiAuthentication::Eap, WifiAuthentication::Wpa}, -72)};
  macAddress = "02:00:5e:10:00:01";
  wifiStatus.enabled = true;
  if (!ip.empty()) {
    // The list was just filled with three entries, so front() is the lab network.
    wifiStatus.network = visibleNetworks.front();
    wifiStatus.reachability = ReachabilityStatus::Ok;
    wifiStatus.known_networks = {visibleNetworks.front()};
  }
  hotspot.enabled = false;
  // The hotspot starts disabled, named after the serial, with an empty passphrase.
  hotspot.ssid = "gen1-" + serial;
  hotspot.passphrase = "";
}

}  // namespace vandra::gen1
