/*
 * Implements the simulated device's library operations. Each one is routed through deviceCall, so
 * it is logged, can receive an injected error or ConnectionLost, and runs its body with the
 * DeviceState mutex held. The manager getters return the objects created once in the constructor.
 * libraryDevice keeps at most one live DeviceImpl per DeviceState by way of the state's weak
 * pointer.
 */
#include "gen1/device_impl.h"

#include "gen1/device_call.h"

namespace vandra::gen1 {

using namespace tesri::sdk;

DeviceImpl::DeviceImpl(std::shared_ptr<DeviceState> state)
    : state_(std::move(state)),
      streaming_(std::make_shared<StreamingManagerImpl>(state_)),
      recording_(std::make_shared<RecordingManagerImpl>(state_)),
      wifi_(std::make_shared<WifiManagerImpl>(state_)) {}

Result<std::shared_ptr<StreamingManager>> DeviceImpl::streamingManager() {
  return deviceCall<std::shared_ptr<StreamingManager>>(*state_, "streaming_manager", {},
                                                       [this] { return std::shared_ptr<StreamingManager>(streaming_); });
}

Result<std::shared_ptr<RecordingManager>> DeviceImpl::recordingManager() {
  return deviceCall<std::shared_ptr<RecordingManager>>(*state_, "recording_manager", {},
                                                       [this] { return std::shared_ptr<RecordingManager>(recording_); });
}

Result<std::shared_ptr<WifiManager>> DeviceImpl::wifiManager() {
  return deviceCall<std::shared_ptr<WifiManager>>(*state_, "wifi_manager", {},
                                                  [this] { return std::shared_ptr<WifiManager>(wifi_); });
}

Result<DeviceInfo> DeviceImpl::info() {
  return deviceCall<DeviceInfo>(*state_, "info", {}, [this] { return state_->info; });
}

Result<DeviceStatus> DeviceImpl::status() {
  return deviceCall<DeviceStatus>(*state_, "status", {}, [this] { return state_->status; });
}

Result<std::string> DeviceImpl::factoryCalibrationJson() {
  return deviceCall<std::string>(*state_, "factory_calibration_json", {}, [this] { return state_->calibrationJson; });
}

Result<void> DeviceImpl::setDdsRpcEnabled(bool enabled, StreamingInterface interface) {
  // The interface is logged as its integer value.
  std::vector<CallArg> args = {enabled, static_cast<std::int64_t>(interface)};
  return deviceCall<void>(*state_, "set_dds_rpc_enabled", std::move(args), [&]() -> Result<void> {
    DdsRpcEnabledStatus& dds = state_->dds;
    dds.state = enabled ? DdsRpcState::On : DdsRpcState::Off;
    // Disabling clears the shared session. Enabling keeps an existing id and only creates one when
    // none is set, so enabling twice yields one id. For example, serial S with the counter at 0
    // gives S-session-1 on the first enable.
    if (!enabled) {
      dds.shared_session_id.reset();
    } else if (!dds.shared_session_id) {
      dds.shared_session_id = state_->serial + "-session-" + std::to_string(++state_->sessionCounter);
    }
    return {};
  });
}

Result<DdsRpcEnabledStatus> DeviceImpl::ddsRpcEnabledStatus() {
  return deviceCall<DdsRpcEnabledStatus>(*state_, "dds_rpc_enabled_status", {}, [this] { return state_->dds; });
}

Result<std::string> DeviceImpl::ddsRpcNewSessionId() {
  return deviceCall<std::string>(*state_, "dds_rpc_new_session_id", {}, [this]() -> Result<std::string> {
    // A new id requires RPC to be on. Each call advances the shared counter, so after an enable
    // that produced S-session-1, this returns S-session-2 and replaces the shared id.
    if (state_->dds.state != DdsRpcState::On) {
      return makeError(ErrorCode::DdsRpcGetSessionIdFailed, "DDS RPC is not enabled");
    }
    std::string id = state_->serial + "-session-" + std::to_string(++state_->sessionCounter);
    state_->dds.shared_session_id = id;
    return id;
  });
}

std::shared_ptr<DeviceImpl> libraryDevice(const std::shared_ptr<DeviceState>& state) {
  // Holding the state's mutex makes the check and the creation one step, so concurrent callers get
  // the same DeviceImpl. The static cast relies on state->device holding a DeviceImpl.
  const std::lock_guard<std::mutex> lock(state->mutex);
  auto device = std::static_pointer_cast<DeviceImpl>(state->device.lock());
  if (!device) {
    device = std::make_shared<DeviceImpl>(state);
    state->device = device;
  }
  return device;
}

}  // namespace vandra::gen1
