/*
 * Declares the three managers a simulated device hands out. Each one holds the same shared
 * DeviceState as its device and acts on it, so a change made through one manager is seen through
 * the others. Apart from the streaming manager's client, none of them keeps data of its own. They
 * are created once per DeviceImpl, which is why repeated manager reads return these same objects.
 */
#pragma once

#include <memory>
#include <mutex>

#include "gen1/device_state.h"
#include "gen1/streaming_client_impl.h"
#include "tesri/sdk/device/recording_manager.h"
#include "tesri/sdk/device/streaming_manager.h"
#include "tesri/sdk/device/wifi_manager.h"

namespace vandra::gen1 {

// Recording on the simulated device: start and stop move recordingState, and the stored config
// supplies the time-sync mode for ticSyncStatus.
class RecordingManagerImpl final : public tesri::sdk::RecordingManager {
 public:
  explicit RecordingManagerImpl(std::shared_ptr<DeviceState> state) : state_(std::move(state)) {}

  tesri::sdk::Result<void> startRecording() override;
  tesri::sdk::Result<void> stopRecording() override;
  tesri::sdk::Result<std::vector<tesri::sdk::SensorsProfile>> recordingProfiles() override;
  tesri::sdk::Result<tesri::sdk::RecordingState> recordingState() override;
  tesri::sdk::Result<tesri::sdk::TicSyncStatus> ticSyncStatus() override;
  tesri::sdk::Result<std::string> sensorsCalibration() override;
  // These two return no Result, so they cannot report a failure to the caller.
  void setRecordingConfig(const tesri::sdk::RecordingConfig& config) override;
  tesri::sdk::RecordingConfig recordingConfig() const override;

 private:
  const std::shared_ptr<DeviceState> state_;
};

class StreamingManagerImpl final : public tesri::sdk::StreamingManager {
 public:
  explicit StreamingManagerImpl(std::shared_ptr<DeviceState> state) : state_(std::move(state)) {}

  tesri::sdk::Result<void> startStreaming() override;
  tesri::sdk::Result<void> stopStreaming() override;
  tesri::sdk::Result<std::string> sensorsCalibration() override;
  tesri::sdk::Result<tesri::sdk::StreamingState> streamingState() override;
  tesri::sdk::Result<tesri::sdk::TicSyncStatus> ticSyncStatus() override;
  void setStreamingConfig(const tesri::sdk::StreamingConfig& config) override;
  tesri::sdk::StreamingConfig streamingConfig() const override;
  std::shared_ptr<tesri::sdk::StreamingClient> streamingClient() override;

 private:
  const std::shared_ptr<DeviceState> state_;
  // Guards client_ only; it is separate from the device state's mutex.
  std::mutex clientMutex_;
  std::shared_ptr<StreamingClientImpl> client_;
};

// Holds only the state pointer, so all of its data lives in DeviceState.
class WifiManagerImpl final : public tesri::sdk::WifiManager {
 public:
  explicit WifiManagerImpl(std::shared_ptr<DeviceState> state) : state_(std::move(state)) {}

  tesri::sdk::Result<tesri::sdk::WifiStatus> wifiStatus() override;
  tesri::sdk::Result<tesri::sdk::WifiScanResult> scanWifi() override;
  tesri::sdk::Result<void> connectWifi(const std::string& ssid, const std::string& passphrase,
                                       tesri::sdk::WifiAuthentication auth, bool hidden, const std::string& username,
                                       bool disableOthers, bool skipInternetCheck) override;
  tesri::sdk::Result<void> forgetWifi(const std::string& ssid) override;
  tesri::sdk::Result<void> keepWifiOn(bool keepOn) override;
  tesri::sdk::Result<void> setDeviceHotspotStatus(bool enable, bool persistent) override;
  tesri::sdk::Result<tesri::sdk::WifiHotspotStatus> deviceHotspotStatus() override;

 private:
  const std::shared_ptr<DeviceState> state_;
};

}  // namespace vandra::gen1
