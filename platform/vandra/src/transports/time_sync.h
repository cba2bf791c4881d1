#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "zendel/server/time_sync.h"

namespace vandra::transports {

// Local steady clock in nanoseconds since its epoch.
std::int64_t steadyNowNs();

// Two's-complement sum and difference of nanosecond counts: device clocks are
// outside input, so their arithmetic wraps instead of overflowing.
std::int64_t wrappingAdd(std::int64_t a, std::int64_t b);
std::int64_t wrappingSub(std::int64_t a, std::int64_t b);

// Clock mapping fed by the device's clock reports: offset = device - local.
class TimeSync final : public zendel::ITimeSync {
 public:
  // A report: the device's clock read deviceNs when the local clock read localNs.
  void report(std::int64_t localNs, std::int64_t deviceNs);

  std::chrono::nanoseconds offset() const override;
  std::uint64_t sampleCount() const override;
  std::chrono::nanoseconds localFromRemote(const std::chrono::nanoseconds& remote) const override;
  bool isValid() const override;
  std::chrono::nanoseconds lastUpdateLocalTime() const override;
  std::chrono::nanoseconds remoteFromLocal(const std::chrono::nanoseconds& local) const override;

 private:
  std::atomic<std::int64_t> offsetNs_{0};
  std::atomic<std::int64_t> lastLocalNs_{0};
  std::atomic<std::uint64_t> samples_{0};
};

}  // namespace vandra::transports
