#pragma once

// One stream of a stream data interface: a bounded queue of decoded records
// and the processor thread that hands them, in order, to the stream's
// function object.
//
// The queue keeps at most `capacity` records; pushing into a full queue drops
// the oldest record and counts the drop, and the drops are reported on
// standard error at most once a second (the count of one second, the stream
// and its queue size). A paced source (a replay, see PacedSource) waits for
// room instead, so nothing it queues is dropped. The processor thread starts
// with the first function object and ends on stop(). Everything the thread touches
// lives in a shared state that the thread co-owns, so the channel may be
// destroyed from inside its own function object (the thread is then detached
// and ends by itself as soon as the call returns).
//
// The function object is a Callback, called with each record; a record type
// that is not handed over whole has a member `deliverTo(callback)` that calls
// the callback with its parts, so that a registered callback is stored as it
// is, not wrapped in a second function object.
//
// A callback thread never joins another one: stop() called on any callback
// thread of the library (a processor thread of any stream, a first-generation
// delivery thread, a server or replay thread; see zendel/oss/thread_hooks.h)
// gives the channel's thread up instead, which ends as soon as its current
// call returns. Function objects of any stream may so stop each other's
// streams at once.
//
// Every record remembers the source that queued it (see DeliveryOrigin), so
// that a source that stops (a replay) can withdraw what it queued.

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "streams/delivery_hooks_internal.h"
#include "streams/drop_report.h"
#include "streams/stream_log.h"
#include "threads/library_thread.h"
#include "zendel/oss/thread_hooks.h"

namespace vandra::streams {

// The source of the records queued by the calling thread: 0 for a live
// connection, which never withdraws its records; a replay sets its own
// number (see DeliveryOrigin) while it hands over a message.
using OriginId = std::uint64_t;

// A source that is paced to its consumer (a replay of a file, which can wait
// where a live device cannot): a push of its records into a full queue waits
// for room instead of dropping, and it counts its records until each one has
// been handed to its function object (or dropped unhanded: withdrawn, or
// discarded when its stream stopped). cancel() ends its waits.
class PacedSource {
 public:
  // Ends every wait for room and for the hand-over, now and later.
  void cancel() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      cancelled_.store(true, std::memory_order_release);
    }
    handedOver_.notify_all();
  }

  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

  // Waits until every record queued so far has been handed over or dropped;
  // false when cancelled first.
  bool waitHandedOver() {
    std::unique_lock<std::mutex> lock(mutex_);
    handedOver_.wait(lock, [this] { return outstanding_ == 0 || cancelled(); });
    return outstanding_ == 0;
  }

 private:
  friend class PaceTicket;

  void add() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++outstanding_;
  }

  void release() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (--outstanding_ == 0) handedOver_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable handedOver_;
  std::uint64_t outstanding_ = 0;
  std::atomic<bool> cancelled_{false};
};

// One queued record of a paced source: counted from its creation until it is
// released (after its delivery) or destroyed. Empty for other sources.
class PaceTicket {
 public:
  PaceTicket() = default;
  explicit PaceTicket(std::shared_ptr<PacedSource> source) : source_(std::move(source)) {
    if (source_) source_->add();
  }
  ~PaceTicket() { reset(); }
  PaceTicket(PaceTicket&& other) noexcept : source_(std::move(other.source_)) {}
  PaceTicket& operator=(PaceTicket&& other) noexcept {
    if (this != &other) {
      reset();
      source_ = std::move(other.source_);
    }
    return *this;
  }
  PaceTicket(const PaceTicket&) = delete;
  PaceTicket& operator=(const PaceTicket&) = delete;

  explicit operator bool() const { return static_cast<bool>(source_); }
  const PacedSource& source() const { return *source_; }

  void reset() {
    if (source_) std::exchange(source_, nullptr)->release();
  }

 private:
  std::shared_ptr<PacedSource> source_;
};

namespace detail {
inline thread_local OriginId currentOrigin = 0;
inline thread_local const std::shared_ptr<PacedSource>* currentPacing = nullptr;
}  // namespace detail

// Tags the records queued by this thread with `origin` while it lives, and,
// when given a paced source, queues them as that source's records.
class DeliveryOrigin {
 public:
  explicit DeliveryOrigin(OriginId origin, const std::shared_ptr<PacedSource>* pacing = nullptr)
      : previous_(std::exchange(detail::currentOrigin, origin)),
        previousPacing_(std::exchange(detail::currentPacing, pacing)) {}
  ~DeliveryOrigin() {
    detail::currentOrigin = previous_;
    detail::currentPacing = previousPacing_;
  }
  DeliveryOrigin(const DeliveryOrigin&) = delete;
  DeliveryOrigin& operator=(const DeliveryOrigin&) = delete;

  // A number no other source of this process uses.
  static OriginId fresh() {
    static std::atomic<OriginId> next{0};
    return next.fetch_add(1, std::memory_order_relaxed) + 1;
  }

 private:
  OriginId previous_;
  const std::shared_ptr<PacedSource>* previousPacing_;
};

// The sources whose records are no longer delivered, shared by the channels
// of one stream data interface.
class WithdrawnOrigins {
 public:
  void add(OriginId origin) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(origins_.begin(), origins_.end(), origin) != origins_.end()) return;
    origins_.push_back(origin);
    count_.fetch_add(1, std::memory_order_seq_cst);
  }

  bool contains(OriginId origin) const {
    if (count_.load(std::memory_order_seq_cst) == 0) return false;
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<OriginId> origins_;
  std::atomic<std::size_t> count_{0};
};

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
  StreamChannel(StreamName name, std::size_t capacity, std::shared_ptr<ChannelCounters> counters,
                std::shared_ptr<const WithdrawnOrigins> withdrawn = std::make_shared<WithdrawnOrigins>())
      : state_(std::make_shared<State>(name, capacity, std::move(counters), std::move(withdrawn))) {}

  ~StreamChannel() { stop(); }
  StreamChannel(const StreamChannel&) = delete;
  StreamChannel& operator=(const StreamChannel&) = delete;

  void setCapacity(std::size_t capacity) {
    DropReport report;
    {
      const std::lock_guard<std::mutex> lock(state_->mutex);
      state_->capacity = capacity;
      trimLocked(*state_, report);
    }
    state_->room.notify_all();
    report.write(state_->name);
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
    adoptInForkedChild();
    {
      const std::lock_guard<std::mutex> lock(state_->mutex);
      replaced = std::exchange(state_->handler, std::make_shared<Handler>(std::move(handler)));
      state_->handlerSet.store(true, std::memory_order_release);
      if (thread_.joinable()) return;
    }
    const std::uint64_t generation = state_->generation.load(std::memory_order_acquire);
    thread_ = threads::LibraryThread(threads::ThreadRole::Callbacks,
                                     [state = state_, generation] { run(state, generation); });
  }

  // Whether a function object is set. Read without the queue lock, so that
  // a message's producer asks and pushes with one lock round trip; push()
  // checks again under the lock.
  bool hasHandler() const { return state_->handlerSet.load(std::memory_order_acquire); }

  // Queues one record (drops the oldest when full; a paced source waits for
  // room instead, see PacedSource). Records pushed while no function object
  // is set are not kept.
  void push(Item&& item) {
    bool idle = false;
    DropReport report;
    {
      std::unique_lock<std::mutex> lock = lockQueue(*state_);
      if (!state_->handler) return;
      PaceTicket ticket;
      if (detail::currentPacing != nullptr) {
        if (!waitForRoom(*state_, lock, detail::currentOrigin, **detail::currentPacing)) return;
        ticket = PaceTicket(*detail::currentPacing);
      }
      state_->queue.push_back(Queued{std::move(item), detail::currentOrigin, std::move(ticket)});
      trimLocked(*state_, report);
      idle = state_->threadsWaiting > 0;
    }
    // A busy processor thread takes the record with its next run; only one
    // that waits needs waking.
    if (idle) state_->wake.notify_one();
    report.write(state_->name);
  }

  // Queues several records under one lock (same rules as push; a paced
  // source queues them one by one, each as soon as there is room).
  template <typename Iterator, typename Make>
  void pushEach(Iterator first, Iterator last, Make make) {
    if (detail::currentPacing != nullptr) {
      for (; first != last; ++first) push(make(*first));
      return;
    }
    bool idle = false;
    DropReport report;
    {
      const std::unique_lock<std::mutex> lock = lockQueue(*state_);
      if (!state_->handler) return;
      const OriginId origin = detail::currentOrigin;
      for (; first != last; ++first) state_->queue.push_back(Queued{make(*first), origin, PaceTicket()});
      trimLocked(*state_, report);
      idle = state_->threadsWaiting > 0;
    }
    if (idle) state_->wake.notify_one();
    report.write(state_->name);
  }

  // Drops the records that `origin` queued and, unless the calling thread may
  // not wait for callbacks (zendel::oss::mayWaitForCallbacks), waits until a
  // delivery of one of them in progress has returned.
  // Call after adding `origin` to the channel's withdrawn origins: from then
  // on no record of it is handed to the function object.
  void withdraw(OriginId origin) {
    std::deque<Queued> dropped;
    std::unique_lock<std::mutex> lock(state_->mutex);
    for (auto it = state_->queue.begin(); it != state_->queue.end();) {
      if (it->origin == origin) {
        dropped.push_back(std::move(*it));
        it = state_->queue.erase(it);
      } else {
        ++it;
      }
    }
    // A paced push of `origin` waiting for room gives up.
    state_->room.notify_all();
    ++state_->withdrawWaiters;
    // Given up as soon as waiting for callbacks is (see thread_hooks.h).
    while (state_->deliveringOrigin.load(std::memory_order_seq_cst) == origin &&
           zendel::oss::mayWaitForCallbacks()) {
      state_->delivered.wait_for(lock, kGiveUpCheck);
    }
    --state_->withdrawWaiters;
    lock.unlock();
    // The dropped records are released here, outside the lock.
  }

  // Drops the function object and the queued records, ends the processor
  // thread and joins it. On a callback thread (of any stream or generation),
  // or once the application's runtime has exited, the thread is given up
  // instead: it ends as soon as its current call returns, and joining it
  // there could wait for a thread that waits for us.
  // The thread is joined without holding control_, so that a registration
  // made meanwhile (whose caller may hold a lock the running function object
  // waits for) never waits for this join; it starts a thread of the next
  // generation instead.
  void stop() {
    std::shared_ptr<Handler> handler;
    std::deque<Queued> pending;
    threads::LibraryThread thread;
    DropReport report;
    {
      const std::lock_guard<std::mutex> control(control_);
      adoptInForkedChild();
      {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        // The running thread (if any) belongs to the current generation and
        // ends as soon as it sees a newer one.
        state_->generation.fetch_add(1, std::memory_order_acq_rel);
        handler = std::move(state_->handler);
        state_->handlerSet.store(false, std::memory_order_release);
        pending.swap(state_->queue);
        // Drops not yet reported are reported now, whatever their second.
        takeReportLocked(*state_, report);
      }
      thread = std::move(thread_);
    }
    state_->wake.notify_all();
    state_->room.notify_all();
    report.write(state_->name);
    thread.join();
    // The function object and records are released here, outside the lock.
  }

 private:
  // In a child made by fork(), a channel whose processor thread the parent
  // started begins anew: that thread does not exist here, and the parent's
  // threads may have held the queue lock or waited on its condition
  // variables when the process forked. The parent's state is kept, never
  // used again (threads::keepForever); its function object and records are
  // not carried over. control_ held.
  void adoptInForkedChild() {
    if (!thread_.joinable() || thread_.startedHere()) return;
    const std::shared_ptr<State> parents = std::exchange(
        state_, std::make_shared<State>(state_->name, state_->capacity, state_->countersOwner, state_->withdrawn));
    threads::keepForever(parents);
    thread_ = threads::LibraryThread();  // forgets the parent's thread
  }

  struct Queued {
    Item item;
    OriginId origin;
    PaceTicket ticket;
  };

  struct State {
    State(StreamName nameIn, std::size_t capacityIn, std::shared_ptr<ChannelCounters> countersIn,
          std::shared_ptr<const WithdrawnOrigins> withdrawnIn)
        : name(nameIn),
          capacity(capacityIn),
          countersOwner(std::move(countersIn)),
          counters(*countersOwner),
          withdrawn(std::move(withdrawnIn)) {}
    const StreamName name;
    std::size_t capacity;
    const std::shared_ptr<ChannelCounters> countersOwner;
    ChannelCounters& counters;
    const std::shared_ptr<const WithdrawnOrigins> withdrawn;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Queued> queue;
    std::shared_ptr<Handler> handler;
    // Whether `handler` is set; written under `mutex`.
    std::atomic<bool> handlerSet{false};
    // Processor threads waiting for records (a thread of an older generation
    // may still be finishing while the current one waits).
    int threadsWaiting = 0;
    // Incremented by every stop(); a processor thread serves one generation.
    std::atomic<std::uint64_t> generation{0};
    // The origin of the record being delivered, when it may be withdrawn
    // (0 otherwise), and the withdraw() calls waiting for it to change.
    std::atomic<OriginId> deliveringOrigin{0};
    int withdrawWaiters = 0;
    std::condition_variable delivered;
    // Paced pushes waiting for room, woken when records leave the queue.
    int roomWaiters = 0;
    std::condition_variable room;
    // Drops not yet reported, and the end of the second they fall in (the
    // second starts with its first drop).
    std::uint64_t unreportedDrops = 0;
    std::chrono::steady_clock::time_point reportDue;
  };

  // Takes the queue lock. Its holders keep it only for a few moves, so a
  // thread that finds it taken tries again a few times before it sleeps:
  // sleeping and being woken costs far more than the wait.
  static std::unique_lock<std::mutex> lockQueue(State& state) {
    std::unique_lock<std::mutex> lock(state.mutex, std::try_to_lock);
    for (int attempt = 0; !lock.owns_lock() && attempt < kLockAttempts; ++attempt) lock.try_lock();
    if (!lock.owns_lock()) lock.lock();
    return lock;
  }

  // A capacity of 0 behaves as 1: the newest record is always kept.
  static std::size_t limitOf(const State& state) { return state.capacity == 0 ? 1 : state.capacity; }

  static void trimLocked(State& state, DropReport& report) {
    const std::size_t limit = limitOf(state);
    std::uint64_t dropped = 0;
    while (state.queue.size() > limit) {
      state.queue.pop_front();
      ++dropped;
    }
    if (dropped == 0 && state.unreportedDrops == 0) return;
    if (dropped > 0) state.counters.dropped.fetch_add(dropped, std::memory_order_relaxed);
    const auto now = std::chrono::steady_clock::now();
    reportIfDueLocked(state, now, report);
    if (dropped == 0) return;
    if (state.unreportedDrops == 0) state.reportDue = now + kReportPeriod;
    state.unreportedDrops += dropped;
  }

  // Takes the drops of a second that has passed for reporting.
  static void reportIfDueLocked(State& state, std::chrono::steady_clock::time_point now, DropReport& report) {
    if (state.unreportedDrops > 0 && now >= state.reportDue) takeReportLocked(state, report);
  }

  static void takeReportLocked(State& state, DropReport& report) {
    report.count += std::exchange(state.unreportedDrops, 0);
    report.capacity = state.capacity;
  }

  // Waits (releasing the lock) until the queue has room for a record of a
  // paced source; false when the record is not to be queued after all: the
  // channel was stopped, the source was withdrawn or cancelled. The source
  // is looked at every kPaceSlice, since cancelling it does not wake us.
  static bool waitForRoom(State& state, std::unique_lock<std::mutex>& lock, OriginId origin,
                          const PacedSource& pacing) {
    const std::uint64_t generation = state.generation.load(std::memory_order_acquire);
    ++state.roomWaiters;
    bool room = false;
    for (;;) {
      if (state.generation.load(std::memory_order_acquire) != generation || !state.handler ||
          pacing.cancelled() || state.withdrawn->contains(origin)) {
        break;
      }
      if (state.queue.size() < limitOf(state)) {
        room = true;
        break;
      }
      state.room.wait_for(lock, kPaceSlice);
    }
    --state.roomWaiters;
    return room;
  }

  static void run(const std::shared_ptr<State>& state, std::uint64_t generation) {
    // A run is either the whole queue, exchanged for an empty one, or the
    // first kMaxRun records of a longer queue, moved into reserved room.
    std::deque<Queued> whole;
    std::vector<Queued> front;
    front.reserve(kMaxRun);
    for (;;) {
      std::shared_ptr<Handler> handler;
      DropReport report;
      bool stopped = false;
      bool room = false;
      {
        std::unique_lock<std::mutex> lock = lockQueue(*state);
        const auto isStopped = [&] { return state->generation.load(std::memory_order_acquire) != generation; };
        const auto ready = [&] { return isStopped() || !state->queue.empty(); };
        if (!ready()) {
          ++state->threadsWaiting;
          // Drops waiting for their report are reported when their second
          // is over, also when no record comes any more.
          if (state->unreportedDrops > 0) {
            state->wake.wait_until(lock, state->reportDue, ready);
          } else {
            state->wake.wait(lock, ready);
          }
          --state->threadsWaiting;
        }
        if (state->unreportedDrops > 0) reportIfDueLocked(*state, std::chrono::steady_clock::now(), report);
        stopped = isStopped();
        if (!stopped && !state->queue.empty()) {
          if (state->queue.size() <= kMaxRun) {
            whole.swap(state->queue);
          } else {
            for (std::size_t i = 0; i < kMaxRun; ++i) {
              front.push_back(std::move(state->queue.front()));
              state->queue.pop_front();
            }
          }
          handler = state->handler;
          room = state->roomWaiters > 0;
        }
      }
      if (room) state->room.notify_all();
      report.write(state->name);
      if (stopped) return;
      if (handler) {
        if (whole.empty()) {
          deliverRun(*state, *handler, front, generation);
        } else {
          deliverRun(*state, *handler, whole, generation);
        }
      }
      whole.clear();
      front.clear();
      // The function object copy may hold the last reference of a callable;
      // it is released here, outside the queue lock.
    }
  }

  // Hands a run of records to the function object, stopping early when the
  // channel is being stopped.
  template <typename Run>
  static void deliverRun(State& state, Handler& handler, Run& batch, std::uint64_t generation) {
    const DeliveryRun run;
    for (Queued& queued : batch) {
      if (state.generation.load(std::memory_order_acquire) != generation) return;
      const WithdrawalGuard guard(state, queued.origin);
      if (guard.withdrawn()) continue;
      try {
        call(handler, std::move(queued.item));
        state.counters.delivered.fetch_add(1, std::memory_order_relaxed);
      } catch (const std::exception& error) {
        state.counters.callbackErrors.fetch_add(1, std::memory_order_relaxed);
        logDebug(std::string("stream ") + state.name.name + ": callback failed: " + error.what());
      } catch (const abi::__forced_unwind&) {
        throw;  // the thread is being ended (a language runtime exiting): let it end
      } catch (...) {
        state.counters.callbackErrors.fetch_add(1, std::memory_order_relaxed);
        logDebug(std::string("stream ") + state.name.name + ": callback failed");
      }
      // Handed over: a paced source counts it as such from here.
      queued.ticket.reset();
    }
  }

  static void call(Handler& handler, Item&& item) {
    if constexpr (std::is_invocable_v<Handler&, Item&&>) {
      handler(std::move(item));
    } else {
      std::move(item).deliverTo(handler);
    }
  }

  // Publishes the origin of the record about to be delivered, then looks
  // whether it was withdrawn; withdraw() adds the origin first and then looks
  // at the published one, so either the record is skipped or withdraw()
  // waits for its delivery to return.
  class WithdrawalGuard {
   public:
    WithdrawalGuard(State& state, OriginId origin) : state_(state), origin_(origin) {
      if (origin_ == 0) return;
      state_.deliveringOrigin.store(origin_, std::memory_order_seq_cst);
      withdrawn_ = state_.withdrawn->contains(origin_);
    }
    ~WithdrawalGuard() {
      if (origin_ == 0) return;
      state_.deliveringOrigin.store(0, std::memory_order_seq_cst);
      std::lock_guard<std::mutex> lock(state_.mutex);
      if (state_.withdrawWaiters > 0) state_.delivered.notify_all();
    }
    WithdrawalGuard(const WithdrawalGuard&) = delete;
    WithdrawalGuard& operator=(const WithdrawalGuard&) = delete;
    bool withdrawn() const { return withdrawn_; }

   private:
    State& state_;
    const OriginId origin_;
    bool withdrawn_ = false;
  };

  // How often a withdrawal waiting for a delivery looks whether waiting for
  // callbacks was given up.
  static constexpr std::chrono::milliseconds kGiveUpCheck{50};
  // Records handed over per run, at most.
  static constexpr std::size_t kMaxRun = 64;
  // Drops are reported at most once per period.
  static constexpr std::chrono::seconds kReportPeriod{1};
  // How often a paced push waiting for room looks whether its source was
  // cancelled.
  static constexpr std::chrono::milliseconds kPaceSlice{20};
  // Attempts at a taken queue lock before waiting for it.
  static constexpr int kLockAttempts = 100;

  std::shared_ptr<State> state_;
  std::mutex control_;  // serialises starting and stopping the thread
  threads::LibraryThread thread_;
};

}  // namespace vandra::streams
