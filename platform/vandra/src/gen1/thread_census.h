#pragma once

#include <atomic>

namespace vandra::gen1 {

// Number of simulator threads (stream generators and delivery threads) that
// are running, so tests can check that none is left behind.
std::atomic<int>& liveThreadCount();

// Counts the calling thread as live for the guard's lifetime.
class LiveThreadGuard {
 public:
  LiveThreadGuard() { liveThreadCount().fetch_add(1); }
  ~LiveThreadGuard() { liveThreadCount().fetch_sub(1); }
  LiveThreadGuard(const LiveThreadGuard&) = delete;
  LiveThreadGuard& operator=(const LiveThreadGuard&) = delete;
};

}  // namespace vandra::gen1
