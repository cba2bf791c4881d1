#pragma once

#include <memory>
#include <string>

#include "tesri/sdk/device/recording_manager.h"
#include "tesri/sdk/device/streaming_manager.h"
#include "tesri/sdk/device/wifi_manager.h"
#include "tesri/sdk/types.h"

namespace tesri::sdk {

// One connected device. The managers it hands out are owned by the device
// and shared with the caller; the same device returns the same managers.
class Device {
 public:
  virtual ~Device() = default;

  virtual Result<std::shared_ptr<StreamingManager>> streamingManager() = 0;
  virtual Result<std::shared_ptr<RecordingManager>> recordingManager() = 0;
  virtual Result<std::shared_ptr<WifiManager>> wifiManager() = 0;
  virtual Result<DeviceInfo> info() = 0;
  virtual Result<DeviceStatus> status() = 0;
  virtual Result<std::string> factoryCalibrationJson() = 0;
  virtual Result<void> setDdsRpcEnabled(bool enabled, StreamingInterface interface) = 0;
  virtual Result<DdsRpcEnabledStatus> ddsRpcEnabledStatus() = 0;
  virtual Result<std::string> ddsRpcNewSessionId() = 0;
};

}  // namespace tesri::sdk
