#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gen1/stream_source.h"
#include "tesri/sdk/types.h"

namespace tesri::sdk {
class Device;
}

namespace vandra::gen1 {

// What a simulated first-generation device knows about itself. Created by
// the registry; the library's Device objects refer to it.
struct DeviceState {
  DeviceState(std::string serialNumber, std::string ipAddress, std::string productName, bool onUsb);

  const std::string serial;
  const std::string ip;
  const std::string product;
  const bool usb;
  const std::shared_ptr<StreamSource> stream = std::make_shared<StreamSource>();

  std::mutex mutex;  // guards every member below
  bool removed = false;
  tesri::sdk::DeviceInfo info{};
  tesri::sdk::DeviceStatus status{};
  std::string calibrationJson;
  tesri::sdk::DdsRpcEnabledStatus dds{};
  std::uint64_t sessionCounter = 0;
  tesri::sdk::RecordingState recordingState = tesri::sdk::RecordingState::NotStarted;
  tesri::sdk::RecordingConfig recordingConfig;
  std::vector<tesri::sdk::SensorsProfile> profiles;
  tesri::sdk::StreamingState streamingState = tesri::sdk::StreamingState::NotStarted;
  tesri::sdk::StreamingConfig streamingConfig;
  tesri::sdk::TicSyncStatus ticSync;
  tesri::sdk::WifiStatus wifiStatus{};
  std::vector<tesri::sdk::WifiNetwork> visibleNetworks;
  std::string macAddress;
  tesri::sdk::WifiHotspotStatus hotspot{};
  bool keepWifiOn = false;
  // The library object standing for this device while anyone holds it.
  std::weak_ptr<tesri::sdk::Device> device;
};

}  // namespace vandra::gen1
