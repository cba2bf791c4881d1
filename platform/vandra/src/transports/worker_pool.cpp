#include "transports/worker_pool.h"

namespace vandra::transports {

WorkerPool::WorkerPool(std::size_t threads) {
  try {
    for (std::size_t i = 0; i < threads; ++i) {
      threads_.emplace_back(threads::ThreadRole::Callbacks, [state = state_] { work(state); });
    }
  } catch (...) {
    shutdown();  // the system refused a thread: end the ones already running
    throw;
  }
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::enqueue(std::function<void()> job) {
  {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    ++state_->waiting;
  }
  state_->wake.notify_one();
}

void WorkerPool::shutdown() {
  {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  for (auto& thread : threads_) {
    thread.join();
  }
}

// A worker that was given up may outlive the pool: it touches nothing but
// `state`.
void WorkerPool::work(const std::shared_ptr<State>& state) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->wake.wait(lock, [&state] { return state->stopping || !state->jobs.empty(); });
      if (state->stopping && state->jobs.empty()) {
        return;
      }
      job = std::move(state->jobs.front());
      state->jobs.pop_front();
      --state->waiting;
    }
    job();
  }
}

}  // namespace vandra::transports
