#pragma once

// One connection of a device client to a simulated second-generation device.
// The device's stored state lives in the registry and outlives connections.

#include <atomic>
#include <memory>
#include <functional>
#include <string>

#include "gen2/sim_registry.h"
#include "zendel/sdk/device.h"

namespace vandra::gen2 {

class SimDevice final : public zendel::sdk::IDevice {
 public:
  // Hands a task to the owning client's thread; false when that is no longer
  // possible (the task then runs on the caller's thread).
  using Deferrer = std::function<bool(std::function<void()>)>;

  SimDevice(std::shared_ptr<DeviceState> state, std::string connectionId, Deferrer defer = nullptr);
  ~SimDevice() override;

  const std::string& serialNumber() const { return serial_; }
  const std::shared_ptr<DeviceState>& state() const { return state_; }
  bool connected() const;
  // Ends this connection; stops streaming unless the device was told to keep it.
  void markDisconnected();

  std::string connectionId() const override;
  zendel::sdk::Result<tesri::sdk::DeviceStatus> status() override;
  zendel::sdk::Result<std::string> serial() override;
  zendel::sdk::Result<void> installStreamingCerts() override;
  zendel::sdk::Result<void> installStreamingCerts(const zendel::sdk::StreamingCertsPem& certs) override;
  zendel::sdk::Result<void> uninstallStreamingCerts() override;
  zendel::sdk::Result<void> startStreaming(bool record) override;
  zendel::sdk::Result<void> stopStreaming() override;
  void setStreamingConfig(std::shared_ptr<zendel::sdk::HttpStreamingConfig> config) override;
  void setWebRtcStreamingConfig(std::shared_ptr<zendel::sdk::WebRtcStreamingConfig> config) override;
  void setNtpSync(bool enabled) override;
  bool ntpSync() const override;
  zendel::sdk::Result<void> renderTts(const std::string& text) override;
  zendel::sdk::Result<void> stopTts() override;
  void setRecordingConfig(std::shared_ptr<zendel::sdk::RecordingConfig> config) override;
  zendel::sdk::Result<std::string> startRecording() override;
  zendel::sdk::Result<void> stopRecording() override;
  zendel::sdk::Result<std::vector<tesri::sdk::RecordingInfo>> listRecordings() override;
  zendel::sdk::Result<bool> isRecording() override;
  zendel::sdk::Result<zendel::sdk::RecordingState> getRecordingState() override;
  zendel::sdk::Result<bool> isStreaming() override;
  zendel::sdk::Result<zendel::sdk::StreamingInfo> getStreamingInfo() override;
  zendel::sdk::Result<zendel::sdk::DeviceSessionState> getDeviceSessionState() override;
  zendel::sdk::Result<std::string> getDataQualityStats() override;
  zendel::sdk::Result<void> recordingInfo(const std::string& uuid) override;
  zendel::sdk::Result<void> deleteRecording(const std::string& uuid) override;
  zendel::sdk::Result<void> downloadRecording(const std::string& uuid, const std::string& outputPath) override;
  zendel::sdk::Result<void> downloadAllRecordings(const std::string& outputPath) override;
  zendel::sdk::Result<void> deleteAllRecordings() override;
  zendel::sdk::Result<void> downloadThumbnail(const std::string& uuid, const std::string& outputPath) override;
  zendel::sdk::Result<void> downloadAllThumbnails(const std::string& uuid, const std::string& outputDir) override;
  void setFileConflictAction(zendel::sdk::FileConflictAction action) override;
  zendel::sdk::Result<std::map<std::string, zendel::sdk::DataFlowProfileList>> deviceProfiles() override;

 private:
  // Logs the call and returns the error it must fail with, if any: an
  // injected error first, then a lost connection.
  std::optional<zendel::sdk::Error> enter(const std::string& operation, std::vector<std::string> arguments = {});
  // Ends a stream. Stopping joins transport threads that may wait for a
  // script's event handlers, so it runs on the client's thread, never inside
  // the script's call.
  void releaseSession(std::shared_ptr<vandra::sim::Gen2StreamingSession> session) const;

  std::shared_ptr<DeviceState> state_;
  std::string serial_;
  std::string connectionId_;
  Deferrer defer_;
  std::atomic<bool> connected_{true};
};

}  // namespace vandra::gen2
