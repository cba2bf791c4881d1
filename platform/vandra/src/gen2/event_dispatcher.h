#pragma once

// One library thread that runs queued tasks in order. Device clients use it
// to deliver observer events, so an observer is never called from inside a
// call made on the client or a device.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "threads/library_thread.h"

namespace vandra::gen2 {

class EventDispatcher {
 public:
  EventDispatcher();
  ~EventDispatcher();
  EventDispatcher(const EventDispatcher&) = delete;
  EventDispatcher& operator=(const EventDispatcher&) = delete;

  // False when the dispatcher is stopping (the task is dropped unrun).
  bool post(std::function<void()> task);
  // Drops pending tasks, waits for the running one and joins the thread.
  // Called on a callback thread (one of its own tasks included), or once the
  // application's runtime has exited, it lets the thread end by itself.
  void stop();
  // True once no task is queued or running (within the timeout).
  bool waitIdle(std::chrono::milliseconds timeout);

 private:
  // Shared with the thread, so a dispatcher destroyed by one of its own tasks
  // leaves the thread something valid to finish with.
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> tasks;
    bool running = false;
    bool stopping = false;
  };
  static void run(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;
  threads::LibraryThread thread_;
};

}  // namespace vandra::gen2
