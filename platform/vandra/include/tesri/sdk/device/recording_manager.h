/*
 * Interface to a device's on-device recordings. It starts and stops them, reports profiles, state,
 * TicSync status and calibration, and holds the recording configuration.
 */
#pragma once

#include <string>
#include <vector>

#include "tesri/sdk/types.h"

namespace tesri::sdk {

// Starts and stops on-device recordings and holds their configuration.
class RecordingManager {
 public:
  virtual ~RecordingManager() = default;

  virtual Result<void> startRecording() = 0;
  virtual Result<void> stopRecording() = 0;
  virtual Result<std::vector<SensorsProfile>> recordingProfiles() = 0;
  virtual Result<RecordingState> recordingState() = 0;
  virtual Result<TicSyncStatus> ticSyncStatus() = 0;
  virtual Result<std::string> sensorsCalibration() = 0;
  virtual void setRecordingConfig(const RecordingConfig& config) = 0;
  virtual RecordingConfig recordingConfig() const = 0;
};

}  // namespace tesri::sdk
