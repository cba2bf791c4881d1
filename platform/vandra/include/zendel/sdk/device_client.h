#pragma once

// Entry point of the second-generation device API: discovers devices,
// connects to them and reports events to one observer.

#include <memory>
#include <string>
#include <vector>

#include "zendel/sdk/config_records.h"
#include "zendel/sdk/device.h"
#include "zendel/sdk/device_client_observer.h"
#include "zendel/sdk/result.h"

namespace zendel::sdk {

class IDeviceClient {
 public:
  virtual ~IDeviceClient() = default;

  static std::shared_ptr<IDeviceClient> create();

  // Returns an access token for the device.
  virtual Result<std::string> authenticate(const DeviceTarget& target) = 0;
  // An empty target means the default device. Connecting to a device that is
  // already connected returns the same device object.
  virtual Result<std::shared_ptr<IDevice>> connect(const DeviceTarget& target) = 0;
  virtual void disconnect(const std::shared_ptr<IDevice>& device) = 0;
  virtual bool isConnected(const std::shared_ptr<IDevice>& device) = 0;
  virtual void disconnectAll() = 0;
  virtual void setClientConfig(const DeviceClientConfig& config) = 0;
  // Serials of the devices attached over USB.
  virtual Result<std::vector<std::string>> usbDevices() = 0;
  virtual Result<std::vector<DeviceTarget>> usbNetworkDevices() = 0;
  virtual std::vector<std::shared_ptr<IDevice>> activeConnections() = 0;
  virtual void setRecordingManagerTls(bool enableTls) = 0;
  // Replaces the observer; the client keeps a shared owner while it may call it.
  virtual void setObserver(std::shared_ptr<DeviceClientObserver> observer) = 0;
};

}  // namespace zendel::sdk
