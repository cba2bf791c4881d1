#pragma once

// The simulator's registry of second-generation devices: which devices exist,
// what each one stores (recordings, configurations, certificates, ...), the
// error results queued for the next calls, the log of what devices were told,
// and the live device clients that hear about devices appearing and vanishing.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gen2/streaming_hooks.h"
#include "tesri/sdk/types/device_status.h"
#include "zendel/sdk/config_records.h"
#include "zendel/sdk/recording_info.h"
#include "zendel/sdk/result.h"

namespace vandra::gen2 {

// The device the library offers before anything is configured.
inline constexpr const char* kDefaultDeviceSerial = "SIM2-0000000001";
inline constexpr const char* kDefaultDeviceIp = "192.168.0.41";

struct DeviceIdentity {
  std::string serial;
  std::string ip;
  bool usb = true;
};

struct StoredRecording {
  std::string name;
  std::string metadata;
  std::vector<std::uint8_t> bytes;
};

// Everything one simulated device keeps. Guarded by `mutex`.
struct DeviceState {
  std::mutex mutex;
  DeviceIdentity identity;
  bool present = true;
  tesri::sdk::DeviceStatus status{};
  std::map<std::string, zendel::sdk::DataFlowProfileList> profiles;
  std::string dataQualityStats;
  // Whether the simulator control set dataQualityStats; otherwise the device
  // reports what its streams lost (see getDataQualityStats).
  bool dataQualityStatsGiven = false;

  std::optional<zendel::sdk::HttpStreamingConfig> httpConfig;
  std::optional<zendel::sdk::WebRtcStreamingConfig> webRtcConfig;
  bool webRtcChosen = false;  // which configuration was set last
  bool streaming = false;
  std::uint64_t streamingStartMs = 0;
  std::string streamingProfile;
  std::string streamingInterface;
  std::shared_ptr<vandra::sim::Gen2StreamingSession> session;
  int pendingReleases = 0;  // ended streams whose transport is still stopping
  std::condition_variable released;

  std::optional<zendel::sdk::RecordingConfig> recordingConfig;
  bool recording = false;
  std::string currentRecording;
  std::string currentProfile;
  std::uint64_t recordingStartMs = 0;
  std::chrono::steady_clock::time_point recordingStarted;
  std::uint64_t recordingCounter = 0;
  std::vector<StoredRecording> recordings;

  bool certsInstalled = false;
  std::string certName;
  bool ntpSync = false;
  std::optional<std::string> ttsText;
  bool ttsActive = false;
  zendel::sdk::FileConflictAction conflictAction = zendel::sdk::FileConflictAction::UNDEFINED;
};

struct CallRecord {
  std::string serial;  // empty for client-level calls
  std::string operation;
  std::vector<std::string> arguments;
};

// Implemented by device clients; called on the thread that changes the
// registry. Implementations only queue work for their own threads.
class RegistryListener {
 public:
  virtual ~RegistryListener() = default;
  virtual void deviceAppeared(const DeviceIdentity& identity) = 0;
  virtual void deviceVanished(const std::string& serial) = 0;
  virtual void failureInjected(const std::string& serial, std::int32_t code, const std::string& message) = 0;
  virtual void stateInjected(const std::string& serial, std::int32_t state) = 0;
  virtual bool waitIdle(std::chrono::milliseconds timeout) = 0;
};

class Registry {
 public:
  static Registry& instance();

  // Removes every device, queued error, logged call and the log level.
  void reset();

  // Adds a device (replacing one with the same serial) and announces it.
  std::shared_ptr<DeviceState> addDevice(const DeviceIdentity& identity);
  // Removes a device and announces it; false when there is none.
  bool removeDevice(const std::string& serial);
  std::shared_ptr<DeviceState> device(const std::string& serial) const;
  std::vector<std::shared_ptr<DeviceState>> devices() const;
  // The device a target names: an empty target means the first device added;
  // otherwise every non-empty part (ip, serial) must match.
  std::shared_ptr<DeviceState> resolve(const zendel::sdk::DeviceTarget& target) const;

  // Queues an error result for the next `times` calls of `operation` (on the
  // device `serial`, or on any device / the client when empty).
  void injectError(const std::string& operation, const std::string& serial, std::int32_t code,
                   const std::string& message, int times);
  std::optional<zendel::sdk::Error> takeError(const std::string& operation, const std::string& serial);

  void logCall(const std::string& serial, const std::string& operation, std::vector<std::string> arguments);
  std::vector<CallRecord> calls() const;

  void addListener(const std::shared_ptr<RegistryListener>& listener);
  std::vector<std::shared_ptr<RegistryListener>> listeners() const;

  // Events for every live client.
  void injectFailure(const std::string& serial, std::int32_t code, const std::string& message) const;
  void injectState(const std::string& serial, std::int32_t state) const;
  bool waitIdle(std::chrono::milliseconds timeout) const;

 private:
  struct QueuedError {
    std::string operation;
    std::string serial;
    zendel::sdk::Error error;
    int remaining;
  };

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<DeviceState>> devices_;
  std::vector<QueuedError> errors_;
  std::vector<CallRecord> calls_;
  std::vector<std::weak_ptr<RegistryListener>> listeners_;
};

std::uint64_t nowMs();

}  // namespace vandra::gen2
