/*
 * Implements recording on a simulated device as a small state machine on DeviceState. Start moves
 * to Recording, stop moves to Stopped, and each fails when the current state is wrong. Every
 * operation except the config setter and getter goes through deviceCall, so it is logged, can
 * receive injected errors, and fails once the device is removed.
 */
#include "gen1/device_call.h"
#include "gen1/managers.h"
#include "gen1/tic_sync.h"

namespace vandra::gen1 {

using namespace tesri::sdk;


Result<void> RecordingManagerImpl::startRecording() {
  return deviceCall<void>(*state_, "start_recording", {}, [this]() -> Result<void> {
    // Starting twice fails with RecordingInProgress. This check comes before the allowed check, so
    // a device already recording reports that error first.
    if (state_->recordingState == RecordingState::Recording) {
      return makeError(ErrorCode::RecordingInProgress, "A recording is already in progress");
    }
    if (!state_->status.is_recording_allowed) {
      return makeError(ErrorCode::FailedToStartRecording, "Recording is not allowed on this device");
    }
    state_->recordingState = RecordingState::Recording;
    return {};
  });
}

Result<void> RecordingManagerImpl::stopRecording() {
  return deviceCall<void>(*state_, "stop_recording", {}, [this]() -> Result<void> {
    // Only a running recording can be stopped, so a second stop after one start fails. A stopped
    // recording can be started again, because start refuses only the Recording state.
    if (state_->recordingState != RecordingState::Recording) {
      return makeError(ErrorCode::NoRecordingInProgress, "No recording in progress");
    }
    state_->recordingState = RecordingState::Stopped;
    return {};
  });
}

Result<std::vector<SensorsProfile>> RecordingManagerImpl::recordingProfiles() {
  return deviceCall<std::vector<SensorsProfile>>(*state_, "recording_profiles", {},
                                                 [this] { return state_->profiles; });
}

Result<RecordingState> RecordingManagerImpl::recordingState() {
  return deviceCall<RecordingState>(*state_, "recording_state", {}, [this] { return state_->recordingState; });
}

Result<TicSyncStatus> RecordingManagerImpl::ticSyncStatus() {
  return deviceCall<TicSyncStatus>(*state_, "recording_tic_sync_status", {}, [this] {
    // Derived on each call by ticSyncFor from the recording config's mode and the serial; the
    // state's ticSync field is not read here.
    return ticSyncFor(state_->recordingConfig.time_sync_mode, state_->serial);
  });
}

Result<std::string> RecordingManagerImpl::sensorsCalibration() {
  return deviceCall<std::string>(*state_, "recording_sensors_calibration", {},
                                 [this] { return state_->calibrationJson; });
}

void RecordingManagerImpl::setRecordingConfig(const RecordingConfig& config) {
  // Logged with the profile name only. An injected error is ignored and the config is still set,
  // even on a removed device.
  Registry::instance().enter(state_->serial, "set_recording_config", {config.profile_name});
  const std::lock_guard<std::mutex> lock(state_->mutex);
  state_->recordingConfig = config;
}

RecordingConfig RecordingManagerImpl::recordingConfig() const {
  // Read without logging and without checking whether the device was removed.
  const std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->recordingConfig;
}

}  // namespace vandra::gen1
