/*
 * Keeps the process-wide set of simulated devices, created on first use with one default device.
 * It holds each device's shared DeviceState by serial, a queue of injected errors that
 * SimDevice::enter consumes, a log of every call, and weakly held listeners. The registry mutex
 * guards only these lists; device fields are changed under each state's own mutex, taken after the
 * registry lock is released. Streaming sessions are dropped outside both locks, and listeners are
 * notified from a snapshot with no lock held, so their callbacks may call back into the registry.
 */
#include "gen2/sim_registry.h"

#include <algorithm>
#include <utility>

namespace vandra::gen2 {

// Returns wall-clock milliseconds since the epoch, used for reported start times.
std::uint64_t nowMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

Registry& Registry::instance() {
  // Leaked on purpose: device objects may outlive static destruction.
  static auto* const registry = [] {
    // The default device is added only during the first call to instance.
    auto* created = new Registry();
    // With no configuration the library offers one second-generation device.
    created->addDevice(DeviceIdentity{kDefaultDeviceSerial, kDefaultDeviceIp, true});
    return created;
  }();
  return *registry;
}

// Clears devices, injected errors and the call log but keeps listeners, and notifies none of them.
// Each removed state is marked absent so open connections fail with ConnectionLost, and its
// session is released at the end of its loop pass, after the state lock is released.
void Registry::reset() {
  std::vector<std::shared_ptr<DeviceState>> removed;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    removed.swap(devices_);
    errors_.clear();
    calls_.clear();
  }
  for (const auto& state : removed) {
    std::shared_ptr<vandra::sim::Gen2StreamingSession> session;
    {
      const std::lock_guard<std::mutex> lock(state->mutex);
      state->present = false;
      session = std::move(state->session);
      state->streaming = false;
    }
  }
}

// Builds the new state fully before publishing it: fixed status values, a data quality string
// matching what getDataQualityStats reports with no drops, and one recording and one streaming
// profile list.
std::shared_ptr<DeviceState> Registry::addDevice(const DeviceIdentity& identity) {
  auto state = std::make_shared<DeviceState>();
  state->identity = identity;
  state->status.battery_level = 87;
  state->status.wifi_enabled = true;
  state->status.storage_free_mb = 64000;
  state->status.is_recording_allowed = true;
  state->status.build_fingerprint = "tesri/sim2/" + identity.serial;
  state->status.default_recording_profile = "profile0";
  state->dataQualityStats = "device " + identity.serial + ": 0 dropped frames, 0 dropped imu samples";
  zendel::sdk::DataFlowProfileList recordingProfiles;
  recordingProfiles.hash = "sim-recording-1";
  recordingProfiles.profiles = {{"profile0", "all sensors at full rate", zendel::sdk::ProfileType::RECORDING},
                                {"profile9", "cameras and imu", zendel::sdk::ProfileType::RECORDING}};
  zendel::sdk::DataFlowProfileList streamingProfiles;
  streamingProfiles.hash = "sim-streaming-1";
  streamingProfiles.profiles = {{"profile18", "streaming, all sensors", zendel::sdk::ProfileType::STREAMING}};
  state->profiles = {{"recording", recordingProfiles}, {"streaming", streamingProfiles}};

  std::shared_ptr<DeviceState> replaced;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [&identity](const auto& existing) { return existing->identity.serial == identity.serial; });
    // A device with the same serial is replaced in place, keeping its position. The old state is
    // then marked absent and stopped, so connections still holding it fail, and listeners receive
    // deviceAppeared even for a replacement.
    if (it != devices_.end()) {
      replaced = *it;
      *it = state;
    } else {
      devices_.push_back(state);
    }
  }
  std::shared_ptr<vandra::sim::Gen2StreamingSession> session;
  if (replaced) {
    const std::lock_guard<std::mutex> lock(replaced->mutex);
    replaced->present = false;
    replaced->streaming = false;
    session = std::move(replaced->session);
  }
  session.reset();  // the replaced device stops streaming, outside its lock
  for (const auto& listener : listeners()) listener->deviceAppeared(identity);
  return state;
}

// Returns false for an unknown serial. Otherwise it retires the state like a replaced one and
// reports deviceVanished.
bool Registry::removeDevice(const std::string& serial) {
  std::shared_ptr<DeviceState> removed;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [&serial](const auto& existing) { return existing->identity.serial == serial; });
    if (it == devices_.end()) return false;
    removed = *it;
    devices_.erase(it);
  }
  std::shared_ptr<vandra::sim::Gen2StreamingSession> session;
  {
    const std::lock_guard<std::mutex> lock(removed->mutex);
    removed->present = false;
    removed->streaming = false;
    session = std::move(removed->session);
  }
  session.reset();
  for (const auto& listener : listeners()) listener->deviceVanished(serial);
  return true;
}

// Returns nullptr when no device has that serial.
std::shared_ptr<DeviceState> Registry::device(const std::string& serial) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& state : devices_) {
    if (state->identity.serial == serial) return state;
  }
  return nullptr;
}

// Returns a snapshot copy, so later changes to the registry do not affect it.
std::vector<std::shared_ptr<DeviceState>> Registry::devices() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return devices_;
}

// An empty target picks the first device in insertion order. Otherwise an empty field matches
// anything, so a target with only a serial matches that device at any ip, and the first match
// wins.
std::shared_ptr<DeviceState> Registry::resolve(const zendel::sdk::DeviceTarget& target) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (target.empty()) return devices_.empty() ? nullptr : devices_.front();
  for (const auto& state : devices_) {
    const bool ipMatches = target.ip.empty() || state->identity.ip == target.ip;
    const bool serialMatches = target.serial.empty() || state->identity.serial == target.serial;
    if (ipMatches && serialMatches) return state;
  }
  return nullptr;
}

// A times value below 1 becomes 1, and an empty serial makes the error apply to every device.
void Registry::injectError(const std::string& operation, const std::string& serial, std::int32_t code,
                           const std::string& message, int times) {
  const std::lock_guard<std::mutex> lock(mutex_);
  errors_.push_back(QueuedError{operation, serial, zendel::sdk::Error{code, message}, std::max(times, 1)});
}

// Consumes the first matching entry in injection order. For example, an entry with times 2 fails
// the next two matching calls and is then erased.
std::optional<zendel::sdk::Error> Registry::takeError(const std::string& operation, const std::string& serial) {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = errors_.begin(); it != errors_.end(); ++it) {
    if (it->operation != operation || (!it->serial.empty() && it->serial != serial)) continue;
    zendel::sdk::Error error = it->error;
    if (--it->remaining <= 0) errors_.erase(it);
    return error;
  }
  return std::nullopt;
}

// Records every call, including failed ones, for calls() to return.
void Registry::logCall(const std::string& serial, const std::string& operation, std::vector<std::string> arguments) {
  const std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(CallRecord{serial, operation, std::move(arguments)});
}

std::vector<CallRecord> Registry::calls() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

// Listeners are held weakly, and expired entries are pruned on each add.
void Registry::addListener(const std::shared_ptr<RegistryListener>& listener) {
  const std::lock_guard<std::mutex> lock(mutex_);
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [](const auto& weak) { return weak.expired(); }),
                   listeners_.end());
  listeners_.push_back(listener);
}

// Returns strong references taken under the lock, so callbacks can run after it is released.
std::vector<std::shared_ptr<RegistryListener>> Registry::listeners() const {
  std::vector<std::shared_ptr<RegistryListener>> live;
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& weak : listeners_) {
    if (auto listener = weak.lock()) live.push_back(std::move(listener));
  }
  return live;
}

void Registry::injectFailure(const std::string& serial, std::int32_t code, const std::string& message) const {
  for (const auto& listener : listeners()) listener->failureInjected(serial, code, message);
}

void Registry::injectState(const std::string& serial, std::int32_t state) const {
  for (const auto& listener : listeners()) listener->stateInjected(serial, state);
}

// All listeners share one deadline, and each gets the time left, never negative. The first
// listener that reports not idle makes the result false, and the rest are not asked.
bool Registry::waitIdle(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (const auto& listener : listeners()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!listener->waitIdle(std::max(left, std::chrono::milliseconds(0)))) return false;
  }
  return true;
}

}  // namespace vandra::gen2
