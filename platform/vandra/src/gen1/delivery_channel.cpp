#include "gen1/delivery_channel.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "gen1/stream_counters.h"
#include "gen1/thread_census.h"

namespace vandra::gen1 {

using tesri::sdk::StreamingClientObserver;
using tesri::sdk::StreamingDataType;

namespace {

// Queue lengths used when the subscription asks for none.
constexpr std::array<std::size_t, kEventKindCount> kDefaultLimits = {
    /*failure*/ 0, /*rgb*/ 8, /*slam*/ 8, /*eye_track*/ 8, /*audio*/ 32, /*imu*/ 256, /*magneto*/ 64, /*baro*/ 64};

struct Dispatch {
  StreamingClientObserver& observer;

  void operator()(const FailureEvent& e) const { observer.onStreamingClientFailure(e.code, e.message); }
  void operator()(const tesri::sdk::ImageEvent& e) const { observer.onImageReceived(e); }
  void operator()(const tesri::sdk::AudioEvent& e) const { observer.onAudioReceived(e); }
  void operator()(const tesri::sdk::ImuBatch& e) const { observer.onImuReceived(e); }
  void operator()(const MagnetoEvent& e) const { observer.onMagnetoReceived(e.sample); }
  void operator()(const velkin::tools::data_provider::BarometerData& e) const { observer.onBaroReceived(e); }
};

void count(std::array<std::atomic<std::uint64_t>, kEventKindCount>& counters, EventKind kind) {
  counters[static_cast<std::size_t>(kind)].fetch_add(1, std::memory_order_relaxed);
}

// Drops are reported at most once per period.
constexpr std::chrono::seconds kReportPeriod{1};

// A kind's name in drop reports and what its events are called there.
streams::StreamName reportName(EventKind kind) {
  const char* const name = eventKindName(kind);
  switch (kind) {
    case EventKind::Rgb:
    case EventKind::Slam:
    case EventKind::EyeTrack:
      return {name, "frames"};
    case EventKind::Audio:
      return {name, "blocks"};
    case EventKind::Imu:
      return {name, "batches", "batch"};
    default:
      return {name, "samples"};
  }
}

}  // namespace

StreamCounters& streamCounters() {
  static StreamCounters counters;
  return counters;
}

std::atomic<int>& liveThreadCount() {
  static std::atomic<int> count{0};
  return count;
}

DeliveryChannel::DeliveryChannel(const tesri::sdk::StreamingSubscriptionConfig& config,
                                 std::shared_ptr<StreamingClientObserver> observer)
    : wantedFlags_(static_cast<std::uint32_t>(config.subscriber_data_type)), observer_(std::move(observer)) {
  limits_ = kDefaultLimits;
  for (const auto& [type, size] : config.message_queue_size) {
    if (size == 0) {
      continue;
    }
    for (int k = 1; k < kEventKindCount; ++k) {
      if (subscriptionFlag(static_cast<EventKind>(k)) == static_cast<std::uint32_t>(type)) {
        limits_[static_cast<std::size_t>(k)] = size;
      }
    }
  }
}

// Only reached once the thread has let go of its share, or it never ran:
// thread_ lets it end by itself.
DeliveryChannel::~DeliveryChannel() = default;

void DeliveryChannel::start() {
  std::shared_ptr<DeliveryChannel> self = shared_from_this();
  const std::lock_guard<std::mutex> lock(mutex_);
  thread_ = threads::LibraryThread(threads::ThreadRole::Callbacks, [self] { self->run(); });
}

void DeliveryChannel::stop() {
  threads::LibraryThread thread;
  DropReports reports;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (const auto& item : queue_) {
      count(streamCounters().dropped, item.first);
    }
    queue_.clear();
    queued_.fill(0);
    // Drops of a full queue not yet reported are reported now, whatever
    // their second; the events discarded here were not dropped for a slow
    // observer and are only counted.
    takeReportsLocked(Clock::now(), true, reports);
    thread = std::move(thread_);
  }
  wake_.notify_all();
  writeReports(reports);
  // On a callback thread (or once the application's runtime has exited) the
  // thread is given up: it ends as soon as its handler returns, and it owns
  // its share of the channel.
  thread.join();
}

void DeliveryChannel::setObserver(std::shared_ptr<StreamingClientObserver> observer) {
  std::shared_ptr<StreamingClientObserver> previous;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    previous = std::exchange(observer_, std::move(observer));
  }
  // `previous` is released here, outside the lock: its destructor may call
  // into the application.
}

bool DeliveryChannel::wants(EventKind kind) const {
  return kind == EventKind::Failure || (wantedFlags_ & subscriptionFlag(kind)) != 0;
}

std::size_t DeliveryChannel::limitFor(EventKind kind) const { return limits_[static_cast<std::size_t>(kind)]; }

void DeliveryChannel::noteDropLocked(EventKind kind, Clock::time_point now, streams::DropReport& report) {
  UnreportedDrops& drops = unreported_[static_cast<std::size_t>(kind)];
  if (drops.count > 0 && now >= drops.due) {
    report.count = std::exchange(drops.count, 0);
    report.capacity = limitFor(kind);
  }
  if (drops.count == 0) {
    drops.due = now + kReportPeriod;
  }
  ++drops.count;
}

void DeliveryChannel::takeReportsLocked(Clock::time_point now, bool all, DropReports& reports) {
  for (std::size_t k = 0; k < unreported_.size(); ++k) {
    UnreportedDrops& drops = unreported_[k];
    if (drops.count > 0 && (all || now >= drops.due)) {
      reports[k].count += std::exchange(drops.count, 0);
      reports[k].capacity = limitFor(static_cast<EventKind>(k));
    }
  }
}

bool DeliveryChannel::anyUnreportedLocked() const {
  return std::any_of(unreported_.begin(), unreported_.end(), [](const UnreportedDrops& d) { return d.count > 0; });
}

DeliveryChannel::Clock::time_point DeliveryChannel::nextReportDueLocked() const {
  Clock::time_point next = Clock::time_point::max();
  for (const UnreportedDrops& drops : unreported_) {
    if (drops.count > 0) {
      next = std::min(next, drops.due);
    }
  }
  return next;
}

void DeliveryChannel::writeReports(const DropReports& reports) {
  for (std::size_t k = 0; k < reports.size(); ++k) {
    reports[k].write(reportName(static_cast<EventKind>(k)));
  }
}

void DeliveryChannel::deliver(const StreamEvent& event) {
  const EventKind kind = eventKind(event);
  if (!wants(kind)) {
    return;
  }
  streams::DropReport report;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      return;
    }
    const std::size_t limit = limitFor(kind);
    std::size_t& queued = queued_[static_cast<std::size_t>(kind)];
    if (limit != 0 && queued >= limit) {
      const auto oldest =
          std::find_if(queue_.begin(), queue_.end(), [kind](const auto& item) { return item.first == kind; });
      queue_.erase(oldest);
      --queued;
      count(streamCounters().dropped, kind);
      noteDropLocked(kind, Clock::now(), report);
    }
    queue_.emplace_back(kind, event);
    ++queued;
  }
  wake_.notify_one();
  report.write(reportName(kind));
}

void DeliveryChannel::run() {
  const LiveThreadGuard live;
  std::unique_lock<std::mutex> lock(mutex_);
  const auto ready = [this] { return stopping_ || !queue_.empty(); };
  for (;;) {
    // Drops waiting for their report are reported when their second is
    // over, also when no event comes any more.
    if (anyUnreportedLocked()) {
      wake_.wait_until(lock, nextReportDueLocked(), ready);
    } else {
      wake_.wait(lock, ready);
    }
    if (stopping_) {
      return;  // stop() reports what is left
    }
    DropReports reports;
    if (anyUnreportedLocked()) {
      takeReportsLocked(Clock::now(), false, reports);
    }
    if (queue_.empty()) {
      lock.unlock();
      writeReports(reports);
      lock.lock();
      continue;
    }
    auto [kind, event] = std::move(queue_.front());
    queue_.pop_front();
    --queued_[static_cast<std::size_t>(kind)];
    std::shared_ptr<StreamingClientObserver> observer = observer_;
    lock.unlock();
    writeReports(reports);
    if (observer) {
      std::visit(Dispatch{*observer}, event);
      count(streamCounters().delivered, kind);
    } else {
      count(streamCounters().dropped, kind);
    }
    // The observer share is dropped outside the lock.
    observer.reset();
    lock.lock();
  }
}

}  // namespace vandra::gen1
