#include "gen2/event_dispatcher.h"

#include <cxxabi.h>

#include <utility>

namespace vandra::gen2 {

EventDispatcher::EventDispatcher() : shared_(std::make_shared<Shared>()) {
  thread_ = threads::LibraryThread(threads::ThreadRole::Callbacks, [shared = shared_] { run(shared); });
}

EventDispatcher::~EventDispatcher() { stop(); }

bool EventDispatcher::post(std::function<void()> task) {
  // Once the lock is released the task may run and delete this dispatcher, so
  // the wake-up goes through a reference of its own.
  const std::shared_ptr<Shared> shared = shared_;
  {
    const std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->stopping) return false;
    shared->tasks.push_back(std::move(task));
  }
  shared->changed.notify_all();
  return true;
}

void EventDispatcher::stop() {
  std::deque<std::function<void()>> dropped;
  {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stopping = true;
    dropped.swap(shared_->tasks);
  }
  shared_->changed.notify_all();
  // Given up on a callback thread (this dispatcher's own included) and once
  // the application's runtime has exited: the thread shares what it uses.
  thread_.join();
  // Tasks may own objects whose destruction takes locks; release them outside ours.
  dropped.clear();
}

bool EventDispatcher::waitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  return shared_->changed.wait_for(lock, timeout, [this] {
    return (shared_->tasks.empty() && !shared_->running) || shared_->stopping;
  });
}

void EventDispatcher::run(const std::shared_ptr<Shared>& shared) {
  std::unique_lock<std::mutex> lock(shared->mutex);
  for (;;) {
    shared->changed.wait(lock, [&shared] { return shared->stopping || !shared->tasks.empty(); });
    if (shared->stopping) break;
    std::function<void()> task = std::move(shared->tasks.front());
    shared->tasks.pop_front();
    shared->running = true;
    lock.unlock();
    try {
      task();
    } catch (const abi::__forced_unwind&) {
      throw;  // thread cancellation must run to its end
    } catch (...) {
      // An observer must not end the dispatcher; the event is lost.
    }
    task = nullptr;
    lock.lock();
    shared->running = false;
    shared->changed.notify_all();
  }
  shared->running = false;
  shared->changed.notify_all();
}

}  // namespace vandra::gen2
