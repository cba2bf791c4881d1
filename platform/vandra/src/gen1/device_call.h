#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "gen1/device_state.h"
#include "gen1/registry.h"
#include "tesri/sdk/types.h"

namespace vandra::gen1 {

// Runs one library operation on a simulated device: logs the call, fails it
// with an injected error or with ConnectionLost when the device is gone, and
// otherwise runs `body` with the device's state locked.
template <typename T, typename Body>
tesri::sdk::Result<T> deviceCall(DeviceState& state, const char* operation, std::vector<CallArg> args, Body&& body) {
  if (auto error = Registry::instance().enter(state.serial, operation, std::move(args))) {
    return *error;
  }
  const std::lock_guard<std::mutex> lock(state.mutex);
  if (state.removed) {
    return tesri::sdk::makeError(tesri::sdk::ErrorCode::ConnectionLost, "Device " + state.serial + " is not connected");
  }
  return body();
}

}  // namespace vandra::gen1
