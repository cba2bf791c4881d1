/*
 * Declares the simulated device client, which serves the SDK's IDeviceClient calls and also
 * listens to the simulator registry for device changes. It owns two EventDispatchers: one delivers
 * observer events, the other runs the releases its devices defer.
 */
#pragma once

// Device client over the simulated second-generation devices. Observer events
// run on the client's own dispatcher thread.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gen2/event_dispatcher.h"
#include "gen2/sim_device.h"
#include "gen2/sim_registry.h"
#include "zendel/sdk/device_client.h"

namespace vandra::gen2 {

// Inheriting enable_shared_from_this means it must be owned by a shared_ptr, as
// IDeviceClient::create makes it.
class SimDeviceClient final : public zendel::sdk::IDeviceClient,
                              public RegistryListener,
                              public std::enable_shared_from_this<SimDeviceClient> {
 public:
  SimDeviceClient();
  ~SimDeviceClient() override;

  zendel::sdk::Result<std::string> authenticate(const zendel::sdk::DeviceTarget& target) override;
  zendel::sdk::Result<std::shared_ptr<zendel::sdk::IDevice>> connect(const zendel::sdk::DeviceTarget& target) override;
  void disconnect(const std::shared_ptr<zendel::sdk::IDevice>& device) override;
  bool isConnected(const std::shared_ptr<zendel::sdk::IDevice>& device) override;
  void disconnectAll() override;
  void setClientConfig(const zendel::sdk::DeviceClientConfig& config) override;
  zendel::sdk::Result<std::vector<std::string>> usbDevices() override;
  zendel::sdk::Result<std::vector<zendel::sdk::DeviceTarget>> usbNetworkDevices() override;
  std::vector<std::shared_ptr<zendel::sdk::IDevice>> activeConnections() override;
  void setRecordingManagerTls(bool enableTls) override;
  void setObserver(std::shared_ptr<zendel::sdk::DeviceClientObserver> observer) override;

  // Registry callbacks: each turns into observer events posted to dispatcher_, and a vanished
  // device also loses its connection here.
  void deviceAppeared(const DeviceIdentity& identity) override;
  void deviceVanished(const std::string& serial) override;
  void failureInjected(const std::string& serial, std::int32_t code, const std::string& message) override;
  void stateInjected(const std::string& serial, std::int32_t state) override;
  // True once dispatcher_ has no queued or running event, false when the timeout passes first.
  bool waitIdle(std::chrono::milliseconds timeout) override;

 private:
  template <typename Call>
  void notify(Call call);
  void notifyState(std::shared_ptr<zendel::sdk::IDevice> device, zendel::sdk::ConnectionState state);
  std::shared_ptr<SimDevice> connection(const std::string& serial) const;
  std::shared_ptr<SimDevice> takeConnection(const std::string& serial);

  // Guards observer_, connections_ and connectionCounter_; it is never held while an observer
  // method runs.
  mutable std::mutex mutex_;
  std::shared_ptr<zendel::sdk::DeviceClientObserver> observer_;
  // Live connections in connect order; a device leaves on disconnect, on disconnectAll or when its
  // device vanishes.
  std::vector<std::shared_ptr<SimDevice>> connections_;
  // Only grows, giving each connection a distinct "#n" suffix.
  std::uint64_t connectionCounter_ = 0;
  // Delivers observer events.
  std::shared_ptr<EventDispatcher> dispatcher_ = std::make_shared<EventDispatcher>();
  // Stops the streams that the client's devices end, off the caller's thread.
  std::shared_ptr<EventDispatcher> releaser_ = std::make_shared<EventDispatcher>();
};

}  // namespace vandra::gen2
