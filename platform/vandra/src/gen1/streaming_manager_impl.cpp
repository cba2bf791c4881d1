/*
 * Implements the streaming manager of a simulated first-generation device over its shared
 * DeviceState. Each query and command goes through deviceCall with a call name and arguments, and
 * its lambda reads or changes state_. start and stop flip streamingState and start or stop
 * state_->stream. setStreamingConfig and streamingConfig lock state_->mutex themselves, and
 * streamingClient makes one client per manager on first use.
 */
#include "gen1/device_call.h"
#include "gen1/tic_sync.h"
#include "gen1/managers.h"

namespace vandra::gen1 {

using namespace tesri::sdk;

Result<void> StreamingManagerImpl::startStreaming() {
  return deviceCall<void>(*state_, "start_streaming", {}, [this]() -> Result<void> {
    // Starting twice fails with AlreadyInProgress instead of restarting the stream.
    if (state_->streamingState == StreamingState::Streaming) {
      return makeError(ErrorCode::AlreadyInProgress, "Streaming is already in progress");
    }
    state_->streamingState = StreamingState::Streaming;
    state_->stream->start();
    return {};
  });
}

Result<void> StreamingManagerImpl::stopStreaming() {
  return deviceCall<void>(*state_, "stop_streaming", {}, [this]() -> Result<void> {
    // Stopping from any state but Streaming fails, so a second stop reports FailedToStopStreaming.
    if (state_->streamingState != StreamingState::Streaming) {
      return makeError(ErrorCode::FailedToStopStreaming, "No streaming in progress");
    }
    state_->streamingState = StreamingState::Stopped;
    state_->stream->stop();
    return {};
  });
}

Result<std::string> StreamingManagerImpl::sensorsCalibration() {
  return deviceCall<std::string>(*state_, "streaming_sensors_calibration", {},
                                 [this] { return state_->calibrationJson; });
}

Result<StreamingState> StreamingManagerImpl::streamingState() {
  return deviceCall<StreamingState>(*state_, "streaming_state", {}, [this] { return state_->streamingState; });
}

Result<TicSyncStatus> StreamingManagerImpl::ticSyncStatus() {
  return deviceCall<TicSyncStatus>(*state_, "streaming_tic_sync_status", {}, [this] {
    // The status depends only on the configured time-sync mode and the device serial.
    return ticSyncFor(state_->streamingConfig.time_sync_mode, state_->serial);
  });
}

void StreamingManagerImpl::setStreamingConfig(const StreamingConfig& config) {
  // Only the profile name of the new config is passed to the registry as the call's argument.
  Registry::instance().enter(state_->serial, "set_streaming_config", {config.profile_name});
  const std::lock_guard<std::mutex> lock(state_->mutex);
  state_->streamingConfig = config;
}

StreamingConfig StreamingManagerImpl::streamingConfig() const {
  const std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->streamingConfig;
}

std::shared_ptr<StreamingClient> StreamingManagerImpl::streamingClient() {
  const std::lock_guard<std::mutex> lock(clientMutex_);
  // The client is made once and then reused, with clientMutex_ keeping two first calls from each
  // making one.
  if (!client_) {
    // The lookup holds the device state only weakly, so the client does not keep it alive; once it
    // is gone or marked removed, subscribe finds no source.
    const std::weak_ptr<DeviceState> device = state_;
    client_ = makeStreamingClient([device]() -> std::shared_ptr<StreamSource> {
      const auto state = device.lock();
      if (!state) {
        return nullptr;
      }
      const std::lock_guard<std::mutex> lock(state->mutex);
      return state->removed ? nullptr : state->stream;
    });
  }
  return client_;
}

}  // namespace vandra::gen1
