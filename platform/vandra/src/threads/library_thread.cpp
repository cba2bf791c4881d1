#include "threads/library_thread.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace vandra::threads {
namespace {

thread_local bool onCallbackThreadNow = false;
std::atomic<bool> waitingGivenUp{false};
std::atomic<std::uint64_t> generation{0};

// Only the forking thread goes on in a child: nothing of the library runs
// there yet, so a plain increment is enough.
void enterForkedChild() { generation.fetch_add(1, std::memory_order_relaxed); }

// Registered once, when the library is loaded.
const int forkHandlerRegistered = pthread_atfork(nullptr, nullptr, &enterForkedChild);

// How often a wait for a callback thread looks whether waiting was given up.
constexpr std::chrono::milliseconds kGiveUpCheck{50};

}  // namespace

CallbackThreadScope::CallbackThreadScope(bool callbacks)
    : previous_(std::exchange(onCallbackThreadNow, callbacks || onCallbackThreadNow)) {}
CallbackThreadScope::~CallbackThreadScope() { onCallbackThreadNow = previous_; }

LibraryThread& LibraryThread::operator=(LibraryThread&& other) noexcept {
  if (this != &other) {
    detach();
    role_ = other.role_;
    generation_ = other.generation_;
    ending_ = std::move(other.ending_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

LibraryThread::~LibraryThread() { detach(); }

void LibraryThread::join() {
  if (!thread_.joinable()) return;
  const bool giveUp = !startedHere() || thread_.get_id() == std::this_thread::get_id() ||
                      (role_ == ThreadRole::Callbacks && !zendel::oss::mayWaitForCallbacks());
  if (giveUp || (role_ == ThreadRole::Callbacks && !waitForEnd())) {
    detach();
  } else {
    thread_.join();
  }
}

bool LibraryThread::waitForEnd() {
  if (!ending_) return true;
  std::unique_lock<std::mutex> lock(ending_->mutex);
  while (!ending_->done) {
    if (!zendel::oss::mayWaitForCallbacks()) return false;
    ending_->ended.wait_for(lock, kGiveUpCheck);
  }
  return true;
}

LibraryThread::EndingMark::~EndingMark() {
  {
    const std::lock_guard<std::mutex> lock(ending_.mutex);
    ending_.done = true;
  }
  ending_.ended.notify_all();
}

void keepForever(std::shared_ptr<const void> object) {
  struct Kept {
    std::mutex mutex;
    std::vector<std::shared_ptr<const void>> objects;
  };
  static auto* const kept = new Kept();  // never destroyed: that is the point
  const std::lock_guard<std::mutex> lock(kept->mutex);
  kept->objects.push_back(std::move(object));
}

void LibraryThread::detach() {
  if (!thread_.joinable()) return;
  if (startedHere()) {
    thread_.detach();
  } else {
    // A fork parent's thread: its handle names a thread that does not exist
    // here (and may name one made here later), so it is kept without any
    // call on it.
    keepForever(std::make_shared<std::thread>(std::move(thread_)));
  }
}

}  // namespace vandra::threads

namespace zendel::oss {

void giveUpWaitingForCallbacks() noexcept {
  (void)vandra::threads::forkHandlerRegistered;
  vandra::threads::waitingGivenUp.store(true, std::memory_order_release);
}

bool waitingForCallbacksGivenUp() noexcept {
  return vandra::threads::waitingGivenUp.load(std::memory_order_acquire);
}

bool onCallbackThread() noexcept { return vandra::threads::onCallbackThreadNow; }

bool mayWaitForCallbacks() noexcept {
  return !vandra::threads::onCallbackThreadNow && !vandra::threads::waitingGivenUp.load(std::memory_order_acquire);
}

std::uint64_t forkGeneration() noexcept { return vandra::threads::generation.load(std::memory_order_relaxed); }

}  // namespace zendel::oss
