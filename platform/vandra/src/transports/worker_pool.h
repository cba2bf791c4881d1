#pragma once

// The streaming server's request workers: a fixed number of threads taking
// jobs (one request of one connection each, see ConnectionGate) in order.
// The workers call the application's connection handler factory, so they are
// callback threads (see zendel/oss/thread_hooks.h): shutdown() gives up a
// worker it may not wait for, and what the workers use is shared with them.

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "threads/library_thread.h"

namespace vandra::transports {

class WorkerPool final : public httplib::TaskQueue {
 public:
  // Throws std::system_error when the threads cannot be started.
  explicit WorkerPool(std::size_t threads);
  ~WorkerPool() override;

  void enqueue(std::function<void()> job) override;
  void shutdown() override;

  // Jobs not yet taken by a worker.
  std::size_t waiting() const { return state_->waiting.load(std::memory_order_relaxed); }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::atomic<std::size_t> waiting{0};
    bool stopping = false;
  };

  static void work(const std::shared_ptr<State>& state);

  const std::shared_ptr<State> state_ = std::make_shared<State>();
  std::vector<threads::LibraryThread> threads_;
};

}  // namespace vandra::transports
