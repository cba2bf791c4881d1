#pragma once

// The bytes of request bodies the streaming server holds, all connections
// together, counted as they arrive (never as a client declares them). Past
// its first bytes (an allowance that lets small requests through), a body is
// read further only while the budget has room; when it has none, the bodies
// that wait queue up, and the first of them goes on regardless, so one body
// at a time always progresses and the total stays within the limit plus one
// body and one allowance per connection.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>

namespace vandra::transports {

class BodyBudget {
 public:
  explicit BodyBudget(std::size_t limit) : limit_(limit) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  void take(std::size_t bytes) { used_.fetch_add(bytes, std::memory_order_relaxed); }
  void giveBack(std::size_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }
  std::size_t used() const { return used_.load(std::memory_order_relaxed); }

  // Whether the body `who` may be read further now; when not, it waits in
  // line until it may.
  bool mayRead(const void* who) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (used() < limit_) {
      leaveLocked(who);
      return true;
    }
    if (std::find(waiting_.begin(), waiting_.end(), who) == waiting_.end()) {
      waiting_.push_back(who);
    }
    return waiting_.front() == who;
  }

  // The body `who` is complete or abandoned.
  void leave(const void* who) {
    const std::lock_guard<std::mutex> lock(mutex_);
    leaveLocked(who);
  }

 private:
  void leaveLocked(const void* who) {
    const auto found = std::find(waiting_.begin(), waiting_.end(), who);
    if (found != waiting_.end()) {
      waiting_.erase(found);
    }
  }

  const std::size_t limit_;
  std::atomic<std::size_t> used_{0};
  std::mutex mutex_;
  std::deque<const void*> waiting_;
};

}  // namespace vandra::transports
