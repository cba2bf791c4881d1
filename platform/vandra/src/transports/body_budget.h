#pragma once

// The bytes of request bodies the streaming server holds, all connections
// together, counted as they arrive (never as a client declares them). A
// connection reads more of its body only while the budget has room, so the
// total stays within the limit plus one read per connection.

#include <atomic>
#include <cstddef>

namespace vandra::transports {

class BodyBudget {
 public:
  explicit BodyBudget(std::size_t limit) : limit_(limit) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  bool hasRoom() const { return used_.load(std::memory_order_relaxed) < limit_; }
  void take(std::size_t bytes) { used_.fetch_add(bytes, std::memory_order_relaxed); }
  void giveBack(std::size_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }
  std::size_t used() const { return used_.load(std::memory_order_relaxed); }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> used_{0};
};

}  // namespace vandra::transports
