/*
 * Implements the simulated second-generation device client. IDeviceClient::create makes one and
 * adds it as a registry listener, through which it learns of devices appearing and vanishing and
 * of injected failures and states. Client calls consult the Registry: each logs itself, returns
 * any injected error for its name and serial first, and only then resolves the target. Connections
 * are SimDevice objects kept in connections_ under mutex_. Observer events are posted to
 * dispatcher_, and each device gets a deferral hook that posts to releaser_.
 */
#include "gen2/sim_client.h"

#include <algorithm>
#include <utility>

#include "gen2/errors.h"

namespace zendel::sdk {

std::shared_ptr<IDeviceClient> IDeviceClient::create() {
  auto client = std::make_shared<vandra::gen2::SimDeviceClient>();
  vandra::gen2::Registry::instance().addListener(client);
  return client;
}

}  // namespace zendel::sdk

namespace vandra::gen2 {

using tesri::sdk::ErrorCode;
using zendel::sdk::ConnectionState;
using zendel::sdk::DeviceTarget;
using zendel::sdk::Error;
using zendel::sdk::IDevice;
using zendel::sdk::Result;

namespace {

using Lock = std::lock_guard<std::mutex>;

std::string describe(const DeviceTarget& target) { return "ip='" + target.ip + "' serial='" + target.serial + "'"; }

}  // namespace

SimDeviceClient::SimDeviceClient() = default;

SimDeviceClient::~SimDeviceClient() {
  // Stopping the dispatchers first drops queued tasks, so the devices still listed are marked
  // disconnected without DISCONNECTED events.
  dispatcher_->stop();
  releaser_->stop();
  for (const auto& device : connections_) device->markDisconnected();
}

template <typename Call>
void SimDeviceClient::notify(Call call) {
  // The observer is read when the task runs, not when it is posted, so events queued before a
  // setObserver reach the new observer; with none set the event is dropped.
  dispatcher_->post([this, call = std::move(call)] {
    std::shared_ptr<zendel::sdk::DeviceClientObserver> observer;
    {
      const Lock lock(mutex_);
      observer = observer_;
    }
    if (observer) call(*observer);
  });
}

void SimDeviceClient::notifyState(std::shared_ptr<IDevice> device, ConnectionState state) {
  notify([device = std::move(device), state](zendel::sdk::DeviceClientObserver& observer) {
    observer.onConnectionStateChanged(device, state);
  });
}

Result<std::string> SimDeviceClient::authenticate(const DeviceTarget& target) {
  auto& registry = Registry::instance();
  registry.logCall("", "authenticate", {target.ip, target.serial});
  // An injected error for this call and serial is returned before the target is resolved.
  if (auto injected = registry.takeError("authenticate", target.serial)) return *injected;
  const auto state = registry.resolve(target);
  if (!state) return deviceError(ErrorCode::AuthenticationFailure, "no device matches " + describe(target));
  // The token is built from the resolved device's serial rather than from the target's.
  return "token-" + state->identity.serial;
}

Result<std::shared_ptr<IDevice>> SimDeviceClient::connect(const DeviceTarget& target) {
  auto& registry = Registry::instance();
  registry.logCall("", "connect", {target.ip, target.serial});
  if (auto injected = registry.takeError("connect", target.serial)) return *injected;
  const auto state = registry.resolve(target);
  if (!state) return deviceError(ErrorCode::BadArgument, "no device matches " + describe(target));
  std::shared_ptr<SimDevice> device;
  {
    const Lock lock(mutex_);
    for (const auto& existing : connections_) {
      // Connecting to a device this client already holds connected returns that same object and
      // sends no new CONNECTED event.
      if (existing->state() == state && existing->connected()) return std::shared_ptr<IDevice>(existing);
    }
    // The device holds the releaser only weakly: once it is destroyed or stopping, defer returns
    // false and the task is not run there.
    std::weak_ptr<EventDispatcher> releaser = releaser_;
    auto defer = [releaser](std::function<void()> task) {
      const auto live = releaser.lock();
      return live && live->post(std::move(task));
    };
    // Connection ids count up per client and never repeat: the third connection on serial S is
    // named "S#3".
    device = std::make_shared<SimDevice>(state, state->identity.serial + "#" + std::to_string(++connectionCounter_),
                                         std::move(defer));
    connections_.push_back(device);
  }
  // The event is queued after the lock is released and runs later on the dispatcher thread.
  notifyState(device, ConnectionState::CONNECTED);
  return std::shared_ptr<IDevice>(device);
}

std::shared_ptr<SimDevice> SimDeviceClient::connection(const std::string& serial) const {
  const Lock lock(mutex_);
  for (const auto& existing : connections_) {
    // The first connection whose serialNumber() equals `serial` wins; nullptr when there is none.
    if (existing->serialNumber() == serial) return existing;
  }
  return nullptr;
}

std::shared_ptr<SimDevice> SimDeviceClient::takeConnection(const std::string& serial) {
  const Lock lock(mutex_);
  const auto it = std::find_if(connections_.begin(), connections_.end(),
                               [&serial](const auto& existing) { return existing->serialNumber() == serial; });
  if (it == connections_.end()) return nullptr;
  auto device = *it;
  connections_.erase(it);
  return device;
}

void SimDeviceClient::disconnect(const std::shared_ptr<IDevice>& device) {
  // A device of another type is logged with an empty serial and then ignored.
  const auto* sim = dynamic_cast<const SimDevice*>(device.get());
  Registry::instance().logCall(sim != nullptr ? sim->serialNumber() : std::string(), "disconnect", {});
  if (sim == nullptr) return;
  std::shared_ptr<SimDevice> removed;
  {
    const Lock lock(mutex_);
    const auto it = std::find_if(connections_.begin(), connections_.end(),
                                 [sim](const auto& existing) { return existing.get() == sim; });
    // A device no longer listed returns quietly, so disconnecting twice sends only one
    // DISCONNECTED event.
    if (it == connections_.end()) return;
    removed = *it;
    connections_.erase(it);
  }
  // Marking and notifying happen after the lock is released.
  removed->markDisconnected();
  notifyState(removed, ConnectionState::DISCONNECTED);
}

bool SimDeviceClient::isConnected(const std::shared_ptr<IDevice>& device) {
  const Lock lock(mutex_);
  return std::any_of(connections_.begin(), connections_.end(), [&device](const auto& existing) {
    // Pointer identity decides, and the device must also still report connected.
    return existing.get() == device.get() && existing->connected();
  });
}

void SimDeviceClient::disconnectAll() {
  Registry::instance().logCall("", "disconnect_all", {});
  std::vector<std::shared_ptr<SimDevice>> removed;
  {
    const Lock lock(mutex_);
    // The swap empties the list in one step under the lock; devices connected after it are not
    // part of this call.
    removed.swap(connections_);
  }
  for (const auto& device : removed) {
    device->markDisconnected();
    notifyState(device, ConnectionState::DISCONNECTED);
  }
}

void SimDeviceClient::setClientConfig(const zendel::sdk::DeviceClientConfig& config) {
  // The config is only logged: a missing adb_path as "" and the monitoring flag as "true" or
  // "false".
  Registry::instance().logCall("", "set_client_config",
                               {config.adb_path.value_or(""), std::to_string(config.reconnection_attempts),
                                config.enable_device_monitoring ? "true" : "false"});
}

Result<std::vector<std::string>> SimDeviceClient::usbDevices() {
  auto& registry = Registry::instance();
  registry.logCall("", "usb_devices", {});
  if (auto injected = registry.takeError("usb_devices", "")) return *injected;
  std::vector<std::string> serials;
  for (const auto& state : registry.devices()) {
    // Only devices marked usb are listed, by serial.
    if (state->identity.usb) serials.push_back(state->identity.serial);
  }
  return serials;
}

Result<std::vector<DeviceTarget>> SimDeviceClient::usbNetworkDevices() {
  auto& registry = Registry::instance();
  registry.logCall("", "usb_network_devices", {});
  if (auto injected = registry.takeError("usb_network_devices", "")) return *injected;
  std::vector<DeviceTarget> targets;
  for (const auto& state : registry.devices()) {
    // A USB device with no ip is left out of the network list.
    if (state->identity.usb && !state->identity.ip.empty()) targets.emplace_back(state->identity.ip, state->identity.serial);
  }
  return targets;
}

std::vector<std::shared_ptr<IDevice>> SimDeviceClient::activeConnections() {
  const Lock lock(mutex_);
  // A snapshot copy: later connects and disconnects do not change it.
  return {connections_.begin(), connections_.end()};
}

void SimDeviceClient::setRecordingManagerTls(bool enableTls) {
  Registry::instance().logCall("", "set_recording_manager_tls", {enableTls ? "true" : "false"});
}

void SimDeviceClient::setObserver(std::shared_ptr<zendel::sdk::DeviceClientObserver> observer) {
  Registry::instance().logCall("", "set_observer", {observer ? "observer" : "none"});
  std::shared_ptr<zendel::sdk::DeviceClientObserver> previous;
  {
    const Lock lock(mutex_);
    previous = std::exchange(observer_, std::move(observer));
  }
  // The previous observer may hold objects whose release must not happen on the
  // caller's thread; hand it to the dispatcher.
  dispatcher_->post([previous = std::move(previous)]() mutable { previous.reset(); });
}

void SimDeviceClient::deviceAppeared(const DeviceIdentity& identity) {
  DeviceTarget target(identity.ip, identity.serial);
  notify([target](zendel::sdk::DeviceClientObserver& observer) { observer.onDeviceDiscovered(target); });
}

void SimDeviceClient::deviceVanished(const std::string& serial) {
  // A connection to the vanished device is dropped first, so its DISCONNECTED event is queued
  // before onDeviceDisappeared.
  if (auto device = takeConnection(serial)) {
    device->markDisconnected();
    notifyState(device, ConnectionState::DISCONNECTED);
  }
  // The disappearance is reported even when this client had no connection to that device.
  notify([serial](zendel::sdk::DeviceClientObserver& observer) { observer.onDeviceDisappeared(serial); });
}

void SimDeviceClient::failureInjected(const std::string& serial, std::int32_t code, const std::string& message) {
  // device is null when no connection has that serial; the observer still gets the failure.
  std::shared_ptr<IDevice> device = connection(serial);
  notify([device, code, message](zendel::sdk::DeviceClientObserver& observer) {
    observer.onDeviceClientFailure(device, code, message);
  });
}

void SimDeviceClient::stateInjected(const std::string& serial, std::int32_t state) {
  std::shared_ptr<IDevice> device = connection(serial);
  // Only an event is sent: the connection list and the device's connected flag stay as they are.
  notifyState(device, static_cast<ConnectionState>(state));
}

// Waits only for observer events on dispatcher_, not for tasks on releaser_.
bool SimDeviceClient::waitIdle(std::chrono::milliseconds timeout) { return dispatcher_->waitIdle(timeout); }

}  // namespace vandra::gen2
