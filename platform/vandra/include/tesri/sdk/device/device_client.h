#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tesri/sdk/device/device.h"
#include "tesri/sdk/types.h"

namespace tesri::sdk {

// Finds devices over USB or the network and connects to them. A device that
// is connected twice is the same Device object while it is held.
class DeviceClient {
 public:
  static std::shared_ptr<DeviceClient> create();

  virtual ~DeviceClient() = default;

  virtual Result<std::string> authenticate() = 0;
  // Connects to the device the client configuration names (IPv4 address or
  // serial), or to the default device when it names none.
  virtual Result<std::shared_ptr<Device>> connect() = 0;
  virtual void disconnect(std::shared_ptr<Device> device) = 0;
  virtual bool isConnected(std::shared_ptr<Device> device) = 0;
  virtual void setClientConfig(const DeviceClientConfig& config) = 0;
  // (serial, product) of every device attached over USB.
  virtual Result<std::vector<std::pair<std::string, std::string>>> usbDevices() = 0;
  virtual std::vector<std::shared_ptr<Device>> activeConnections() = 0;
};

}  // namespace tesri::sdk
