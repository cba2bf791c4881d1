/*
 * Runs one simulated device's message production on a library thread. run() merges the periodic
 * streams of simStreams() by timestamp and hands each message to the sink. start, stop,
 * waitFinished and the destructor coordinate with it through State's mutex and its one condition
 * variable, which wakes both a realtime sleep on a stop request and waiters on done. A source
 * starts at most once: after it stops or finishes, start does nothing.
 */
#include "streams/message_source.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "streams/simulated_messages.h"
#include "streams/stream_log.h"
#include "threads/library_thread.h"

namespace vandra::streams {

// Held behind a pointer so the producing thread can keep a raw pointer to it. stop joins that
// thread before the State is destroyed.
struct MessageSource::State {
  State(MessageSourceConfig configIn, Sink sinkIn) : config(std::move(configIn)), sink(std::move(sinkIn)) {}

  void run();
  bool waitUntil(std::chrono::steady_clock::time_point when);

  const MessageSourceConfig config;
  const Sink sink;
  std::mutex mutex;
  std::condition_variable wake;
  bool stopRequested = false;
  bool done = false;
  std::atomic<std::uint64_t> sent{0};
  threads::LibraryThread thread;
};

// Sleeps until `when` or a stop request; false on a stop request.
bool MessageSource::State::waitUntil(std::chrono::steady_clock::time_point when) {
  std::unique_lock<std::mutex> lock(mutex);
  // wait_until returns the predicate's value at wake-up, so a timeout without a stop request gives
  // true.
  return !wake.wait_until(lock, when, [this] { return stopRequested; });
}

void MessageSource::State::run() {
  struct Schedule {
    SimStreamInfo info;
    std::int64_t next;
    std::uint64_t index = 0;
  };
  const std::int64_t start = config.startTimestampNs;
  std::vector<Schedule> schedule;
  for (const auto& info : simStreams()) {
    if (info.periodNs > 0) schedule.push_back(Schedule{info, start});
  }
  const auto wallStart = std::chrono::steady_clock::now();
  const std::int64_t end =
      config.duration ? start + static_cast<std::int64_t>(config.duration->count()) : INT64_MAX;

  auto emit = [this](const zendel::SharedMessage& message) {
    try {
      sink(message);
    } catch (const std::exception& error) {
      logDebug(std::string("message source: sink failed: ") + error.what());
    } catch (...) {
      logDebug("message source: sink failed");
    }
    // Counted even when the sink throws, so maxMessages limits attempts, not successful
    // deliveries.
    sent.fetch_add(1, std::memory_order_relaxed);
  };
  auto limitReached = [this] { return config.maxMessages && sent.load() >= *config.maxMessages; };
  auto stopped = [this] {
    const std::lock_guard<std::mutex> lock(mutex);
    return stopRequested;
  };

  // The device's calibration always comes first.
  if (!limitReached() && !stopped()) {
    emit(makeSimulatedMessage(SimStream::DeviceCalibration, config.seed, 0, start, config.deviceSerial));
  }
  while (!limitReached() && !schedule.empty()) {
    // Picks the stream with the earliest next timestamp; the strict comparison gives ties to the
    // stream listed first. Example: with 2 ms and 3 ms periods from the same start, the order is
    // A0, B0, A2, B3, A4, A6, B6.
    Schedule* due = &schedule.front();
    for (auto& s : schedule) {
      if (s.next < due->next) due = &s;
    }
    // The end is exclusive. With a 10 ms duration and a 5 ms period, a stream sends at 0 and 5 ms
    // past start but not at 10 ms.
    if (due->next >= end) break;
    if (config.realtime) {
      // Each deadline is the message's device-time offset from one fixed wall start, so a slow
      // sink shortens later waits instead of pushing the schedule back.
      if (!waitUntil(wallStart + std::chrono::nanoseconds(due->next - start))) break;
    } else if (stopped()) {
      break;
    }
    emit(makeSimulatedMessage(due->info.stream, config.seed, due->index, due->next, config.deviceSerial));
    ++due->index;
    due->next += due->info.periodNs;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex);
    // done is set on every exit, including a stop request, and the notify wakes any waitFinished
    // caller.
    done = true;
  }
  wake.notify_all();
}

MessageSource::MessageSource(MessageSourceConfig config, Sink sink)
    : state_(std::make_unique<State>(std::move(config), std::move(sink))) {}

namespace {

// A source that a fork parent started produces nothing in the child: its
// thread stayed in the parent, which may have held its lock or waited on its
// condition variable when the process forked (see threads::keepForever).
template <typename State>
bool startedByForkParent(const State& state) {
  return state.thread.joinable() && !state.thread.startedHere();
}

}  // namespace

MessageSource::~MessageSource() {
  // A source inherited from a fork parent is handed to keepForever instead of being stopped, since
  // stopping it would lock and join state owned by the parent's thread.
  if (startedByForkParent(*state_)) {
    threads::keepForever(std::shared_ptr<State>(state_.release()));
    return;
  }
  stop();
}

void MessageSource::start() {
  const std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->thread.joinable() || state_->stopRequested) return;
  state_->thread = threads::LibraryThread(threads::ThreadRole::Internal, [state = state_.get()] { state->run(); });
}

void MessageSource::stop() {
  if (startedByForkParent(*state_)) return;
  {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopRequested = true;
  }
  state_->wake.notify_all();
  state_->thread.join();
}

bool MessageSource::waitFinished(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->wake.wait_for(lock, timeout, [this] { return state_->done; });
}

bool MessageSource::finished() const {
  const std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->done;
}

std::uint64_t MessageSource::messagesSent() const { return state_->sent.load(); }

}  // namespace vandra::streams
