#pragma once

// A thread of the library that knows how it may be waited for.
//
// join() waits for the thread to end unless the wait could last for ever
// (see zendel/oss/thread_hooks.h); it then gives the thread up (detaches it),
// and a thread that belongs to the parent of a forked child is forgotten
// without any call on it. A wait for a callback thread that has begun is
// given up too as soon as waiting is given up process-wide, so that a stop
// already waiting (one of the exit sequence, say) returns. A thread that may
// be given up owns (shares) everything it touches, so that its owner may go
// away before it ends.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "zendel/oss/thread_hooks.h"

namespace vandra::threads {

enum class ThreadRole {
  // Calls into the application, or waits for a thread that does: given up
  // when waiting for it could last for ever.
  Callbacks,
  // Never waits for the application: always joined (in its own process).
  Internal,
};

// Marks the calling thread as a callback thread for the scope's life.
class CallbackThreadScope {
 public:
  explicit CallbackThreadScope(bool callbacks = true);
  ~CallbackThreadScope();
  CallbackThreadScope(const CallbackThreadScope&) = delete;
  CallbackThreadScope& operator=(const CallbackThreadScope&) = delete;

 private:
  bool previous_;
};

class LibraryThread {
 public:
  LibraryThread() = default;

  template <typename Body>
  LibraryThread(ThreadRole role, Body&& body)
      : role_(role),
        generation_(zendel::oss::forkGeneration()),
        ending_(std::make_shared<Ending>()),
        thread_([role, ending = ending_, body = std::forward<Body>(body)]() mutable {
          const CallbackThreadScope scope(role == ThreadRole::Callbacks);
          const EndingMark mark(*ending);
          body();
        }) {}

  LibraryThread(LibraryThread&& other) noexcept = default;
  LibraryThread& operator=(LibraryThread&& other) noexcept;
  // A thread still running is given up (forgotten when it is the parent's).
  ~LibraryThread();

  LibraryThread(const LibraryThread&) = delete;
  LibraryThread& operator=(const LibraryThread&) = delete;

  bool joinable() const noexcept { return thread_.joinable(); }
  // Whether the thread was started by this process (not by a fork parent).
  bool startedHere() const noexcept { return generation_ == zendel::oss::forkGeneration(); }

  // Waits for the thread to end, or gives it up: when it is the calling
  // thread, when it belongs to a fork parent, or, for a callback thread, when
  // the calling thread may not wait for callbacks.
  void join();
  // Lets the thread end by itself (forgets a fork parent's).
  void detach();

 private:
  // Whether the thread's work is over (set also when the thread is unwound).
  struct Ending {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
  };
  class EndingMark {
   public:
    explicit EndingMark(Ending& ending) : ending_(ending) {}
    ~EndingMark();
    EndingMark(const EndingMark&) = delete;
    EndingMark& operator=(const EndingMark&) = delete;

   private:
    Ending& ending_;
  };

  // Waits until the work is over; false when waiting was given up first.
  bool waitForEnd();

  ThreadRole role_ = ThreadRole::Internal;
  std::uint64_t generation_ = 0;
  std::shared_ptr<Ending> ending_;
  std::thread thread_;
};

// Keeps an object of a fork parent for the life of the process, never used
// or destroyed: a parent's thread may have held its locks, or waited on its
// condition variables, when the process forked, so that locking, notifying
// or destroying them here could wait for a thread that does not exist.
void keepForever(std::shared_ptr<const void> object);

}  // namespace vandra::threads
