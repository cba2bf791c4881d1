#pragma once

// One stream of a stream data interface: a bounded queue of decoded records
// and the processor thread that hands them, in order, to the stream's
// function object.
//
// The queue keeps at most `capacity` records; pushing into a full queue drops
// the oldest record and counts the drop. The processor thread starts with the
// first function object and ends on stop(). Everything the thread touches
// lives in a shared state that the thread co-owns, so the channel may be
// destroyed from inside its own function object (the thread is then detached
// and ends by itself as soon as the call returns).
//
// The function object is a Callback, called with each record; a record type
// that is not handed over whole has a member `deliverTo(callback)` that calls
// the callback with its parts, so that a registered callback is stored as it
// is, not wrapped in a second function object.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "streams/delivery_hooks_internal.h"
#include "streams/stream_log.h"

namespace vandra::streams {

struct ChannelCounters {
  std::atomic<std::uint64_t> delivered{0};
  std::atomic<std::uint64_t> dropped{0};
  std::atomic<std::uint64_t> callbackErrors{0};
};

template <typename Item, typename Callback = std::function<void(Item&&)>>
class StreamChannel {
 public:
  using Handler = Callback;

  // The counters are shared with the thread, which may outlive the channel.
  StreamChannel(const char* name, std::size_t capacity, std::shared_ptr<ChannelCounters> counters)
      : state_(std::make_shared<State>(name, capacity, std::move(counters))) {}

  ~StreamChannel() { stop(); }
  StreamChannel(const StreamChannel&) = delete;
  StreamChannel& operator=(const StreamChannel&) = delete;

  void setCapacity(std::size_t capacity) {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->capacity = capacity;
    trimLocked(*state_);
  }

  std::size_t capacity() const {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->capacity;
  }

  // Replaces the function object; starts the processor thread if needed.
  // The caller may hold a lock that a running function object waits for:
  // control_ is therefore never held while a processor thread is joined
  // (see stop()), and the replaced function object is released after the
  // queue lock.
  void setHandler(Handler handler) {
    std::shared_ptr<Handler> replaced;
    const std::lock_guard<std::mutex> control(control_);
    {
      const std::lock_guard<std::mutex> lock(state_->mutex);
      replaced = std::exchange(state_->handler, std::make_shared<Handler>(std::move(handler)));
      state_->handlerSet.store(true, std::memory_order_release);
      if (thread_.joinable()) return;
    }
    const std::uint64_t generation = state_->generation.load(std::memory_order_acquire);
    thread_ = std::thread([state = state_, generation] { run(state, generation); });
  }

  // Whether a function object is set. Read without the queue lock, so that
  // a message's producer asks and pushes with one lock round trip; push()
  // checks again under the lock.
  bool hasHandler() const { return state_->handlerSet.load(std::memory_order_acquire); }

  // Queues one record (drops the oldest when full). Records pushed while no
  // function object is set are not kept.
  void push(Item&& item) {
    bool idle = false;
    {
      const std::lock_guard<std::mutex> lock(state_->mutex);
      if (!state_->handler) return;
      state_->queue.push_back(std::move(item));
      trimLocked(*state_);
      idle = state_->threadsWaiting > 0;
    }
    // A busy processor thread takes the record with its next run; only one
    // that waits needs waking.
    if (idle) state_->wake.notify_one();
  }

  // Queues several records under one lock (same rules as push).
  template <typename Iterator, typename Make>
  void pushEach(Iterator first, Iterator last, Make make) {
    bool idle = false;
    {
      const std::lock_guard<std::mutex> lock(state_->mutex);
      if (!state_->handler) return;
      for (; first != last; ++first) state_->queue.push_back(make(*first));
      trimLocked(*state_);
      idle = state_->threadsWaiting > 0;
    }
    if (idle) state_->wake.notify_one();
  }

  // Drops the function object and the queued records, ends the processor
  // thread and joins it (detaches it when called from that very thread).
  // The thread is joined without holding control_, so that a registration
  // made meanwhile (whose caller may hold a lock the running function object
  // waits for) never waits for this join; it starts a thread of the next
  // generation instead.
  void stop() {
    std::shared_ptr<Handler> handler;
    std::deque<Item> pending;
    std::thread thread;
    {
      const std::lock_guard<std::mutex> control(control_);
      {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        // The running thread (if any) belongs to the current generation and
        // ends as soon as it sees a newer one.
        state_->generation.fetch_add(1, std::memory_order_acq_rel);
        handler = std::move(state_->handler);
        state_->handlerSet.store(false, std::memory_order_release);
        pending.swap(state_->queue);
      }
      thread = std::move(thread_);
    }
    state_->wake.notify_all();
    if (thread.joinable()) {
      if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
      } else {
        thread.join();
      }
    }
    // The function object and records are released here, outside the lock.
  }

 private:
  struct State {
    State(const char* nameIn, std::size_t capacityIn, std::shared_ptr<ChannelCounters> countersIn)
        : name(nameIn), capacity(capacityIn), countersOwner(std::move(countersIn)), counters(*countersOwner) {}
    const char* name;  // a string literal
    std::size_t capacity;
    const std::shared_ptr<ChannelCounters> countersOwner;
    ChannelCounters& counters;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Item> queue;
    std::shared_ptr<Handler> handler;
    // Whether `handler` is set; written under `mutex`.
    std::atomic<bool> handlerSet{false};
    // Processor threads waiting for records (a thread of an older generation
    // may still be finishing while the current one waits).
    int threadsWaiting = 0;
    // Incremented by every stop(); a processor thread serves one generation.
    std::atomic<std::uint64_t> generation{0};
  };

  static void trimLocked(State& state) {
    // A capacity of 0 behaves as 1: the newest record is always kept.
    const std::size_t limit = state.capacity == 0 ? 1 : state.capacity;
    while (state.queue.size() > limit) {
      state.queue.pop_front();
      state.counters.dropped.fetch_add(1, std::memory_order_relaxed);
    }
  }

  static void run(const std::shared_ptr<State>& state, std::uint64_t generation) {
    std::vector<Item> batch;
    batch.reserve(kMaxRun);
    for (;;) {
      std::shared_ptr<Handler> handler;
      {
        std::unique_lock<std::mutex> lock(state->mutex);
        const auto stopped = [&] { return state->generation.load(std::memory_order_acquire) != generation; };
        ++state->threadsWaiting;
        state->wake.wait(lock, [&] { return stopped() || !state->queue.empty(); });
        --state->threadsWaiting;
        if (stopped()) return;
        while (!state->queue.empty() && batch.size() < kMaxRun) {
          batch.push_back(std::move(state->queue.front()));
          state->queue.pop_front();
        }
        handler = state->handler;
      }
      if (handler) deliverRun(*state, *handler, batch, generation);
      batch.clear();
      // The function object copy may hold the last reference of a callable;
      // it is released here, outside the queue lock.
    }
  }

  // Hands a run of records to the function object, stopping early when the
  // channel is being stopped.
  static void deliverRun(State& state, Handler& handler, std::vector<Item>& batch, std::uint64_t generation) {
    const DeliveryRun run;
    for (Item& item : batch) {
      if (state.generation.load(std::memory_order_acquire) != generation) return;
      try {
        call(handler, std::move(item));
        state.counters.delivered.fetch_add(1, std::memory_order_relaxed);
      } catch (const std::exception& error) {
        state.counters.callbackErrors.fetch_add(1, std::memory_order_relaxed);
        logDebug(std::string("stream ") + state.name + ": callback failed: " + error.what());
      } catch (...) {
        state.counters.callbackErrors.fetch_add(1, std::memory_order_relaxed);
        logDebug(std::string("stream ") + state.name + ": callback failed");
      }
    }
  }

  static void call(Handler& handler, Item&& item) {
    if constexpr (std::is_invocable_v<Handler&, Item&&>) {
      handler(std::move(item));
    } else {
      std::move(item).deliverTo(handler);
    }
  }

  // Records handed over per run, at most.
  static constexpr std::size_t kMaxRun = 64;

  std::shared_ptr<State> state_;
  std::mutex control_;  // serialises starting and stopping the thread
  std::thread thread_;
};

}  // namespace vandra::streams
