/*
 * Implements the library's DeviceClient on top of the simulator's registry. Each call first goes
 * through Registry::enter, which records it and may hand back an injected error. findTarget then
 * resolves the configured device, and libraryDevice wraps it. Connections are kept in a list
 * guarded by mutex_. connect only adds a device that is not already listed. A device counts as
 * connected only while it is in that list and its DeviceState is not marked removed. The
 * configuration is copied out under the lock, so each call works on one snapshot of it.
 */
#include <algorithm>
#include <mutex>
#include <vector>

#include "gen1/device_impl.h"
#include "gen1/registry.h"
#include "tesri/sdk/device/device_client.h"

namespace vandra::gen1 {

using namespace tesri::sdk;

namespace {

// A device client of the simulator: connects to the registry's devices and
// remembers its connections.
class DeviceClientImpl final : public DeviceClient {
 public:
  Result<std::string> authenticate() override {
    // The serial is logged as empty because no device has been chosen yet, and an injected error
    // ends the call before any lookup.
    if (auto error = Registry::instance().enter("", "authenticate")) {
      return *error;
    }
    const auto target = findTarget();
    if (!target.hasValue()) {
      return target.error();
    }
    // A token for the device, derived from its serial.
    return "token-" + target.value()->serial;
  }

  Result<std::shared_ptr<Device>> connect() override {
    const DeviceClientConfig config = clientConfig();
    // The address and serial are logged as the call's arguments, and an injected error returns
    // before the target is resolved.
    if (auto error = Registry::instance().enter("", "connect", {config.ip_v4_address, config.device_serial})) {
      return *error;
    }
    const auto target = findTarget();
    if (!target.hasValue()) {
      return target.error();
    }
    // libraryDevice returns the same object while anyone holds it. The list is compared by
    // pointer, so reconnecting to a held device finds it already listed and keeps a single entry.
    std::shared_ptr<Device> device = libraryDevice(target.value());
    const std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(connections_.begin(), connections_.end(), device) == connections_.end()) {
      connections_.push_back(device);
    }
    return device;
  }

  void disconnect(std::shared_ptr<Device> device) override {
    // The result of enter is not checked here, so an injected error is only logged and the
    // disconnect still goes ahead.
    Registry::instance().enter(serialOf(device), "disconnect");
    std::shared_ptr<Device> released;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const auto it = std::find(connections_.begin(), connections_.end(), device);
      if (it != connections_.end()) {
        released = std::move(*it);
        connections_.erase(it);
      }
    }
    // The device may go with `released`, outside the lock.
  }

  bool isConnected(std::shared_ptr<Device> device) override {
    Registry::instance().enter(serialOf(device), "is_connected");
    {
      // The list is checked under mutex_, and that lock is released before isPresent takes the
      // device's own mutex, so the two locks are never held together here.
      const std::lock_guard<std::mutex> lock(mutex_);
      if (std::find(connections_.begin(), connections_.end(), device) == connections_.end()) {
        return false;
      }
    }
    return isPresent(device);
  }

  void setClientConfig(const DeviceClientConfig& config) override {
    Registry::instance().enter("", "set_client_config",
                               {config.ip_v4_address, config.device_serial, config.adb_path.value_or("")});
    const std::lock_guard<std::mutex> lock(mutex_);
    config_ = config;
  }

  Result<std::vector<std::pair<std::string, std::string>>> usbDevices() override {
    if (auto error = Registry::instance().enter("", "usb_devices")) {
      return *error;
    }
    std::vector<std::pair<std::string, std::string>> devices;
    for (const auto& state : Registry::instance().devices()) {
      // Only devices flagged as on USB are listed, as (serial, product) pairs. The removed flag is
      // not consulted here.
      if (state->usb) {
        devices.emplace_back(state->serial, state->product);
      }
    }
    return devices;
  }

  std::vector<std::shared_ptr<Device>> activeConnections() override {
    Registry::instance().enter("", "active_connections");
    std::vector<std::shared_ptr<Device>> connections;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      // The list is copied under the lock and filtered outside it, so isPresent's per-device
      // locking never nests inside mutex_. The stored list itself still keeps devices that have
      // since been removed.
      connections = connections_;
    }
    connections.erase(std::remove_if(connections.begin(), connections.end(),
                                     [](const auto& device) { return !isPresent(device); }),
                      connections.end());
    return connections;
  }

 private:
  DeviceClientConfig clientConfig() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return config_;
  }

  static std::string serialOf(const std::shared_ptr<Device>& device) {
    const auto* simulated = dynamic_cast<const DeviceImpl*>(device.get());
    // A Device not made by this simulator yields an empty serial, which is passed to the registry
    // as is.
    return simulated ? simulated->state()->serial : std::string();
  }

  static bool isPresent(const std::shared_ptr<Device>& device) {
    const auto* simulated = dynamic_cast<const DeviceImpl*>(device.get());
    // A null or foreign device is never present.
    if (!simulated) {
      return false;
    }
    const std::lock_guard<std::mutex> lock(simulated->state()->mutex);
    return !simulated->state()->removed;
  }

  // The device the configuration names: by IPv4 address, else by serial,
  // else the default device.
  Result<std::shared_ptr<DeviceState>> findTarget() const {
    const DeviceClientConfig config = clientConfig();
    Registry& registry = Registry::instance();
    if (!config.ip_v4_address.empty()) {
      if (auto device = registry.findByIp(config.ip_v4_address)) {
        return device;
      }
      return makeError(ErrorCode::TimedOut, "No device answered at " + config.ip_v4_address);
    }
    if (!config.device_serial.empty()) {
      if (auto device = registry.find(config.device_serial)) {
        return device;
      }
      return makeError(ErrorCode::Adb, "No device with serial " + config.device_serial);
    }
    // With neither an address nor a serial set, the registry's default device is used.
    if (auto device = registry.defaultDevice()) {
      return device;
    }
    return makeError(ErrorCode::Adb, "No device found");
  }

  mutable std::mutex mutex_;
  DeviceClientConfig config_{};
  std::vector<std::shared_ptr<Device>> connections_;
};

}  // namespace

}  // namespace vandra::gen1

namespace tesri::sdk {

// Each call makes a new client with its own empty configuration and connection list.
std::shared_ptr<DeviceClient> DeviceClient::create() { return std::make_shared<vandra::gen1::DeviceClientImpl>(); }

}  // namespace tesri::sdk
