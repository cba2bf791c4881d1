#pragma once

// The streaming server's request workers: a fixed number of threads taking
// jobs (one request of one connection each, see ConnectionGate) in order.

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vandra::transports {

class WorkerPool final : public httplib::TaskQueue {
 public:
  // Throws std::system_error when the threads cannot be started.
  explicit WorkerPool(std::size_t threads);
  ~WorkerPool() override;

  void enqueue(std::function<void()> job) override;
  void shutdown() override;

  // Jobs not yet taken by a worker.
  std::size_t waiting() const { return waiting_.load(std::memory_order_relaxed); }

  // The pool whose worker runs the calling thread; nullptr on other threads.
  static const WorkerPool* current();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::atomic<std::size_t> waiting_{0};
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vandra::transports
