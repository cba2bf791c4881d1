/*
 * Keeps the process-wide set of simulated devices, the errors injected per operation, the log of
 * received calls and weakly held streaming clients, all behind one mutex_. Lookups hand out
 * shared_ptr copies, so a caller keeps a DeviceState alive after it leaves the list. removeDevice,
 * reset and the destructor first detach devices under the lock and then stop their streams after
 * releasing it, because stopping joins the producing thread. pthread_atfork handlers take the
 * registry lock before each stream's lock around fork() and release them in the same order
 * afterwards.
 */
#include "gen1/registry.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

#include "gen1/streaming_client_impl.h"
#include "zendel/oss/thread_hooks.h"

namespace vandra::gen1 {

using tesri::sdk::Error;
using tesri::sdk::ErrorCode;

namespace {

// Around fork(): the registry's lock and every device stream's lock are held
// across it, so that a child finds them unlocked and its devices consistent.
void lockForFork() {
  // The prepare handler leaves mutex_ held (unlockAfter false) and then takes every stream's lock,
  // always in the order registry first, streams second.
  Registry::instance().forEachStreamLocked([](StreamSource& stream) { stream.lockForFork(); });
}

void unlockAfterFork() {
  // Parent side: each stream's lock is released, then mutex_, which the prepare handler left held.
  Registry::instance().forEachStreamLocked([](StreamSource& stream) { stream.unlockAfterFork(); }, true);
}

// Child side: each stream gets a fresh condition variable and its lock released before mutex_ is
// given back.
void unlockInForkedChild() {
  Registry::instance().forEachStreamLocked([](StreamSource& stream) { stream.unlockInForkedChild(); }, true);
}

}  // namespace

// Function-local static: built on first use, and its destructor runs at process exit.
Registry& Registry::instance() {
  static Registry registry;
  return registry;
}

Registry::Registry() {
  // Added first, so defaultDevice() returns it until it is removed.
  addDevice(kDefaultSerial, kDefaultIp, kDefaultProduct, true);
  // The static local makes registration happen once per process; pthread_atfork handlers cannot be
  // unregistered, and registering them again would make them run twice.
  static const int forkHandlersRegistered = pthread_atfork(&lockForFork, &unlockAfterFork, &unlockInForkedChild);
  (void)forkHandlersRegistered;
}

// The two calls must be paired: a call with unlockAfter false returns with mutex_ still held, and
// only a later call with true releases it.
void Registry::forEachStreamLocked(void (*action)(StreamSource&), bool unlockAfter) {
  if (!unlockAfter) {
    mutex_.lock();
  }
  for (const auto& device : devices_) {
    action(*device->stream);
  }
  if (unlockAfter) {
    mutex_.unlock();
  }
}

Registry::~Registry() {
  // Process exit: nothing of the simulator may keep running. A forked child
  // leaves what its parent subscribed alone (see zendel/oss/thread_hooks.h),
  // and stops that would wait for callbacks that may never return give them
  // up.
  std::vector<std::shared_ptr<DeviceState>> devices;
  // Devices and clients are swapped out under the lock, then stopped and unsubscribed without it,
  // since stop() joins threads.
  std::vector<EnrolledClient> clients;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    devices.swap(devices_);
    clients.swap(clients_);
  }
  for (const auto& device : devices) {
    device->stream->stop();
  }
  for (const auto& enrolled : clients) {
    // A client enrolled before a fork belongs to the parent's generation and is skipped here.
    if (enrolled.forkGeneration != zendel::oss::forkGeneration()) {
      continue;
    }
    // A client already destroyed has an expired weak_ptr and is passed over.
    if (auto client = enrolled.client.lock()) {
      client->unsubscribe();
    }
  }
}

bool Registry::addDevice(const std::string& serial, const std::string& ip, const std::string& product, bool usb) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Duplicate serial: nothing changes.
  if (findLocked(serial)) {
    return false;
  }
  devices_.push_back(std::make_shared<DeviceState>(serial, ip, product, usb));
  return true;
}

bool Registry::removeDevice(const std::string& serial) {
  std::shared_ptr<DeviceState> device;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The local shared_ptr keeps the device alive after it is erased from devices_ below.
    device = findLocked(serial);
    if (!device) {
      return false;
    }
    // Erased by pointer identity, so only this exact DeviceState goes.
    devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
  }
  {
    // The device's own lock is taken only after the registry lock was released; the two are never
    // held together here.
    const std::lock_guard<std::mutex> lock(device->mutex);
    device->removed = true;
    device->streamingState = tesri::sdk::StreamingState::Stopped;
  }
  // The producing thread is joined first, so it emits no sensor event after the failure event is
  // queued.
  device->stream->stop();
  device->stream->publish(FailureEvent{ErrorCode::ConnectionLost, "Device " + serial + " disconnected"});
  return true;
}

// Calls and errors are cleared, but enrolled clients are only pruned of expired ones: live clients
// stay enrolled.
void Registry::reset() {
  std::vector<std::shared_ptr<DeviceState>> devices;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    devices.swap(devices_);
    errors_.clear();
    calls_.clear();
    clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                  [](const auto& enrolled) { return enrolled.client.expired(); }),
                   clients_.end());
  }
  for (const auto& device : devices) {
    {
      const std::lock_guard<std::mutex> lock(device->mutex);
      device->removed = true;
    }
    // Unlike removeDevice, no ConnectionLost is published and streamingState is left as it was.
    device->stream->stop();
  }
  // Between the swap and this call devices_ is empty, so a concurrent defaultDevice() can return
  // null.
  addDevice(kDefaultSerial, kDefaultIp, kDefaultProduct, true);
}

// Caller holds mutex_. Linear search; the first match wins.
std::shared_ptr<DeviceState> Registry::findLocked(const std::string& serial) const {
  const auto it = std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d->serial == serial; });
  return it == devices_.end() ? nullptr : *it;
}

std::shared_ptr<DeviceState> Registry::find(const std::string& serial) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return findLocked(serial);
}

// addDevice checks only serials, so with shared IPs the earliest added device is returned.
std::shared_ptr<DeviceState> Registry::findByIp(const std::string& ip) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d->ip == ip; });
  return it == devices_.end() ? nullptr : *it;
}

std::shared_ptr<DeviceState> Registry::defaultDevice() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Null once the list is empty, e.g. after removeDevice(kDefaultSerial).
  return devices_.empty() ? nullptr : devices_.front();
}

// Returns a copy: a snapshot that later adds and removes do not change.
std::vector<std::shared_ptr<DeviceState>> Registry::devices() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return devices_;
}

std::shared_ptr<StreamSource> Registry::defaultStream() const {
  const auto device = defaultDevice();
  return device ? device->stream : nullptr;
}

void Registry::injectError(const std::string& operation, Error<int> error, int times) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Keyed by operation alone, for every serial; a second injection for the same operation replaces
  // the first.
  errors_[operation] = InjectedError{std::move(error), times};
}

void Registry::clearErrors() {
  const std::lock_guard<std::mutex> lock(mutex_);
  errors_.clear();
}

std::optional<Error<int>> Registry::enter(const std::string& serial, const std::string& operation,
                                          std::vector<CallArg> args) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Logged before the error check, so failed calls appear in the log too.
  calls_.push_back(CallRecord{serial, operation, std::move(args)});
  const auto it = errors_.find(operation);
  if (it == errors_.end()) {
    return std::nullopt;
  }
  // Copied before the entry may be erased below.
  Error<int> error = it->second.error;
  // With times 2: the first call takes remaining from 2 to 1 and fails, the second takes it to 0,
  // fails and erases the entry, and the third gets nullopt. A remaining of zero or less is never
  // decremented, so that entry stays until clearErrors or reset.
  if (it->second.remaining > 0 && --it->second.remaining == 0) {
    errors_.erase(it);
  }
  return error;
}

std::vector<CallRecord> Registry::calls() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

void Registry::clearCalls() {
  const std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

void Registry::enrolClient(const std::shared_ptr<StreamingClientImpl>& client) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Expired entries are pruned on each enrolment, so the list does not grow with dead clients.
  clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                [](const auto& enrolled) { return enrolled.client.expired(); }),
                 clients_.end());
  // The fork generation lets the destructor skip clients that a parent process enrolled.
  clients_.push_back(EnrolledClient{client, zendel::oss::forkGeneration()});
}

}  // namespace vandra::gen1
