#pragma once

#include <memory>

#include "gen1/device_state.h"
#include "gen1/managers.h"
#include "tesri/sdk/device/device.h"

namespace vandra::gen1 {

// The library's Device over one simulated device. Its managers live as long
// as it does, so every read hands out the same manager objects.
class DeviceImpl final : public tesri::sdk::Device {
 public:
  explicit DeviceImpl(std::shared_ptr<DeviceState> state);

  tesri::sdk::Result<std::shared_ptr<tesri::sdk::StreamingManager>> streamingManager() override;
  tesri::sdk::Result<std::shared_ptr<tesri::sdk::RecordingManager>> recordingManager() override;
  tesri::sdk::Result<std::shared_ptr<tesri::sdk::WifiManager>> wifiManager() override;
  tesri::sdk::Result<tesri::sdk::DeviceInfo> info() override;
  tesri::sdk::Result<tesri::sdk::DeviceStatus> status() override;
  tesri::sdk::Result<std::string> factoryCalibrationJson() override;
  tesri::sdk::Result<void> setDdsRpcEnabled(bool enabled, tesri::sdk::StreamingInterface interface) override;
  tesri::sdk::Result<tesri::sdk::DdsRpcEnabledStatus> ddsRpcEnabledStatus() override;
  tesri::sdk::Result<std::string> ddsRpcNewSessionId() override;

  const std::shared_ptr<DeviceState>& state() const { return state_; }

 private:
  const std::shared_ptr<DeviceState> state_;
  const std::shared_ptr<StreamingManagerImpl> streaming_;
  const std::shared_ptr<RecordingManagerImpl> recording_;
  const std::shared_ptr<WifiManagerImpl> wifi_;
};

// The library Device for a simulated device: the existing one while anyone
// holds it, otherwise a new one.
std::shared_ptr<DeviceImpl> libraryDevice(const std::shared_ptr<DeviceState>& state);

}  // namespace vandra::gen1
