#pragma once

// A connected second-generation device. Handed out by IDeviceClient as a shared
// owner; the same device is always the same object while it is connected.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tesri/sdk/types/device_status.h"
#include "zendel/sdk/config_records.h"
#include "zendel/sdk/recording_info.h"
#include "zendel/sdk/result.h"

namespace zendel::sdk {

class IDevice {
 public:
  virtual ~IDevice() = default;

  // Identifies this connection (stable while connected).
  virtual std::string connectionId() const = 0;

  virtual Result<tesri::sdk::DeviceStatus> status() = 0;
  virtual Result<std::string> serial() = 0;

  virtual Result<void> installStreamingCerts() = 0;
  virtual Result<void> installStreamingCerts(const StreamingCertsPem& certs) = 0;
  virtual Result<void> uninstallStreamingCerts() = 0;
  virtual Result<void> startStreaming(bool record) = 0;
  virtual Result<void> stopStreaming() = 0;
  // The device keeps a copy of the configuration.
  virtual void setStreamingConfig(std::shared_ptr<HttpStreamingConfig> config) = 0;
  virtual void setWebRtcStreamingConfig(std::shared_ptr<WebRtcStreamingConfig> config) = 0;
  virtual void setNtpSync(bool enabled) = 0;
  virtual bool ntpSync() const = 0;
  virtual Result<void> renderTts(const std::string& text) = 0;
  virtual Result<void> stopTts() = 0;

  // The device keeps a copy of the configuration.
  virtual void setRecordingConfig(std::shared_ptr<RecordingConfig> config) = 0;
  // Returns the name of the new recording.
  virtual Result<std::string> startRecording() = 0;
  virtual Result<void> stopRecording() = 0;
  virtual Result<std::vector<tesri::sdk::RecordingInfo>> listRecordings() = 0;
  virtual Result<bool> isRecording() = 0;
  virtual Result<RecordingState> getRecordingState() = 0;
  virtual Result<bool> isStreaming() = 0;
  virtual Result<StreamingInfo> getStreamingInfo() = 0;
  virtual Result<DeviceSessionState> getDeviceSessionState() = 0;
  virtual Result<std::string> getDataQualityStats() = 0;
  // Checks that the recording exists.
  virtual Result<void> recordingInfo(const std::string& uuid) = 0;
  virtual Result<void> deleteRecording(const std::string& uuid) = 0;
  // An empty output path means the current working directory.
  virtual Result<void> downloadRecording(const std::string& uuid, const std::string& outputPath) = 0;
  virtual Result<void> downloadAllRecordings(const std::string& outputPath) = 0;
  virtual Result<void> deleteAllRecordings() = 0;
  virtual Result<void> downloadThumbnail(const std::string& uuid, const std::string& outputPath) = 0;
  virtual Result<void> downloadAllThumbnails(const std::string& uuid, const std::string& outputDir) = 0;
  // What a download does when its file already exists.
  virtual void setFileConflictAction(FileConflictAction action) = 0;

  // Profiles by name, in ascending name order.
  virtual Result<std::map<std::string, DataFlowProfileList>> deviceProfiles() = 0;
};

}  // namespace zendel::sdk
