#pragma once

#include <chrono>
#include <cstdint>

namespace zendel {

// Clock mapping of one device connection: relates the local steady clock of
// this host to the clock of the device at the other end. It becomes valid once
// the device has reported its clock.
class ITimeSync {
 public:
  virtual ~ITimeSync() = default;

  // Device clock minus local steady clock, as last measured.
  virtual std::chrono::nanoseconds offset() const = 0;
  // How many clock reports the device has made on this connection.
  virtual std::uint64_t sampleCount() const = 0;
  // Local steady-clock time corresponding to a device time.
  virtual std::chrono::nanoseconds localFromRemote(const std::chrono::nanoseconds& remote) const = 0;
  // True once the device has reported its clock.
  virtual bool isValid() const = 0;
  // Local steady-clock time of the latest clock report.
  virtual std::chrono::nanoseconds lastUpdateLocalTime() const = 0;
  // Device time corresponding to a local steady-clock time.
  virtual std::chrono::nanoseconds remoteFromLocal(const std::chrono::nanoseconds& local) const = 0;
};

}  // namespace zendel
