#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gen1/device_state.h"
#include "tesri/sdk/types.h"

namespace vandra::gen1 {

class StreamingClientImpl;

// One argument of a library call, as the simulator remembers it.
using CallArg = std::variant<bool, std::int64_t, std::string>;

struct CallRecord {
  std::string serial;  // empty for calls on a DeviceClient
  std::string operation;
  std::vector<CallArg> args;
};

// The simulated first-generation devices of this process, the errors the
// tests asked to inject, and the log of the calls the library received.
// With no configuration it offers one device (kDefaultSerial).
class Registry {
 public:
  static constexpr const char* kDefaultSerial = "1WM093701M1247";
  static constexpr const char* kDefaultIp = "192.168.0.40";
  static constexpr const char* kDefaultProduct = "Gen1";

  static Registry& instance();
  ~Registry();

  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Adds a device; false when one with that serial exists.
  bool addDevice(const std::string& serial, const std::string& ip, const std::string& product, bool usb);
  // Removes a device: its stream stops and its subscribers get ConnectionLost.
  bool removeDevice(const std::string& serial);
  // Back to one default device, no injected errors, an empty call log.
  void reset();

  std::shared_ptr<DeviceState> find(const std::string& serial) const;
  std::shared_ptr<DeviceState> findByIp(const std::string& ip) const;
  std::shared_ptr<DeviceState> defaultDevice() const;
  std::vector<std::shared_ptr<DeviceState>> devices() const;
  std::shared_ptr<StreamSource> defaultStream() const;

  // The next `times` calls of `operation` (all of them when times < 0) fail
  // with `error`.
  void injectError(const std::string& operation, tesri::sdk::Error<int> error, int times);
  void clearErrors();
  // Logs the call and returns the error to fail it with, if one is injected.
  std::optional<tesri::sdk::Error<int>> enter(const std::string& serial, const std::string& operation,
                                              std::vector<CallArg> args = {});

  std::vector<CallRecord> calls() const;
  void clearCalls();

  void enrolClient(const std::shared_ptr<StreamingClientImpl>& client);

  // For the fork handlers only: with unlockAfter false, takes the registry's
  // lock and then calls `action` on every device's stream; with unlockAfter
  // true, calls it and then gives the lock (taken by the first call) back.
  void forEachStreamLocked(void (*action)(StreamSource&), bool unlockAfter = false);

 private:
  Registry();
  std::shared_ptr<DeviceState> findLocked(const std::string& serial) const;

  struct InjectedError {
    tesri::sdk::Error<int> error;
    int remaining;
  };

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<DeviceState>> devices_;
  std::map<std::string, InjectedError> errors_;
  std::vector<CallRecord> calls_;
  struct EnrolledClient {
    std::weak_ptr<StreamingClientImpl> client;
    std::uint64_t forkGeneration;  // of the process that enrolled it
  };
  std::vector<EnrolledClient> clients_;
};

}  // namespace vandra::gen1
