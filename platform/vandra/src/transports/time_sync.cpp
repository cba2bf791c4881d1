/*
 * Maps between the local steady clock and a device clock through one offset, the last reported
 * device-minus-local difference. The offset is kept in atomics, so readers on any thread need no
 * lock, and every conversion adds or subtracts it with wrapping arithmetic.
 */
#include "transports/time_sync.h"

namespace vandra::transports {

std::int64_t steadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t wrappingAdd(std::int64_t a, std::int64_t b) {
  // Unsigned overflow wraps modulo 2^64, so the result is always defined: INT64_MAX plus 1 gives
  // INT64_MIN.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

std::int64_t wrappingSub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

void TimeSync::report(std::int64_t localNs, std::int64_t deviceNs) {
  // Each report replaces the offset, and nothing is averaged. The release increment pairs with the
  // acquire load in sampleCount(), so a reader that sees the new count also sees this offset and
  // time.
  offsetNs_.store(wrappingSub(deviceNs, localNs), std::memory_order_relaxed);
  lastLocalNs_.store(localNs, std::memory_order_relaxed);
  samples_.fetch_add(1, std::memory_order_release);
}

std::chrono::nanoseconds TimeSync::offset() const {
  return std::chrono::nanoseconds(offsetNs_.load(std::memory_order_relaxed));
}

std::uint64_t TimeSync::sampleCount() const { return samples_.load(std::memory_order_acquire); }

// With the device 5 s ahead (offset 5 s), a remote time of 12 s maps to a local time of 7 s.
std::chrono::nanoseconds TimeSync::localFromRemote(const std::chrono::nanoseconds& remote) const {
  return std::chrono::nanoseconds(wrappingSub(remote.count(), offset().count()));
}

bool TimeSync::isValid() const { return sampleCount() > 0; }

std::chrono::nanoseconds TimeSync::lastUpdateLocalTime() const {
  return std::chrono::nanoseconds(lastLocalNs_.load(std::memory_order_relaxed));
}

std::chrono::nanoseconds TimeSync::remoteFromLocal(const std::chrono::nanoseconds& local) const {
  return std::chrono::nanoseconds(wrappingAdd(local.count(), offset().count()));
}

}  // namespace vandra::transports
