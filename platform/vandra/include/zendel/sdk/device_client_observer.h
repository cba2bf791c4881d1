#pragma once

// Receiver of device-client events. The client calls these from its own
// threads, never from inside a call made on the client or a device.

#include <cstdint>
#include <memory>
#include <string>

#include "zendel/sdk/config_records.h"

namespace zendel::sdk {

class IDevice;

class DeviceClientObserver {
 public:
  virtual ~DeviceClientObserver() = default;

  virtual void onDeviceDiscovered(const DeviceTarget& /*target*/) {}
  // The text is the serial of the device that went away.
  virtual void onDeviceDisappeared(const std::string& /*serial*/) {}
  virtual void onConnectionStateChanged(const std::shared_ptr<IDevice>& /*device*/, ConnectionState /*state*/) {}
  virtual void onDeviceClientFailure(const std::shared_ptr<IDevice>& /*device*/, std::int32_t /*code*/,
                                     const std::string& /*message*/) {}
};

}  // namespace zendel::sdk
