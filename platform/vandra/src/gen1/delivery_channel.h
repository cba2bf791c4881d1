#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "gen1/event_sink.h"
#include "streams/drop_report.h"
#include "threads/library_thread.h"
#include "tesri/sdk/device/streaming_client_observer.h"
#include "tesri/sdk/types.h"

namespace vandra::gen1 {

// One subscription's delivery: bounded per-kind queues (a full queue drops
// its oldest event) and one thread that hands the events to the observer.
// The drops of a full queue are reported on standard error at most once a
// second per kind (the count of that second, the kind and its queue size),
// and what is left unreported is reported when the channel stops.
// The thread owns a share of the channel, so it may outlive the client that
// stopped it from inside one of its own handlers.
class DeliveryChannel final : public EventSink, public std::enable_shared_from_this<DeliveryChannel> {
 public:
  DeliveryChannel(const tesri::sdk::StreamingSubscriptionConfig& config,
                  std::shared_ptr<tesri::sdk::StreamingClientObserver> observer);
  ~DeliveryChannel() override;

  DeliveryChannel(const DeliveryChannel&) = delete;
  DeliveryChannel& operator=(const DeliveryChannel&) = delete;

  void start();
  // Stops delivery and waits until no handler runs; a call from a callback
  // thread of the library (this channel's, another channel's or another
  // generation's) only stops it: the thread ends after its handler returns.
  void stop();

  void setObserver(std::shared_ptr<tesri::sdk::StreamingClientObserver> observer);

  // Whether this process made the channel; a fork parent's is never used in
  // the child (see threads::keepForever).
  bool madeHere() const noexcept { return generation_ == zendel::oss::forkGeneration(); }

  bool wants(EventKind kind) const override;
  void deliver(const StreamEvent& event) override;

 private:
  using Clock = std::chrono::steady_clock;
  using DropReports = std::array<streams::DropReport, kEventKindCount>;

  // Drops of one kind not yet reported, and the end of the second they fall
  // in (the second starts with its first drop).
  struct UnreportedDrops {
    std::uint64_t count = 0;
    Clock::time_point due;
  };

  void run();
  std::size_t limitFor(EventKind kind) const;
  // Counts a drop of a full queue; takes the drops of a second that has
  // passed for reporting.
  void noteDropLocked(EventKind kind, Clock::time_point now, streams::DropReport& report);
  // Takes the drops whose second has passed (all of them when `all`).
  void takeReportsLocked(Clock::time_point now, bool all, DropReports& reports);
  bool anyUnreportedLocked() const;
  Clock::time_point nextReportDueLocked() const;
  static void writeReports(const DropReports& reports);

  const std::uint64_t generation_ = zendel::oss::forkGeneration();
  const std::uint32_t wantedFlags_;
  std::array<std::size_t, kEventKindCount> limits_{};

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::shared_ptr<tesri::sdk::StreamingClientObserver> observer_;
  std::deque<std::pair<EventKind, StreamEvent>> queue_;
  std::array<std::size_t, kEventKindCount> queued_{};
  std::array<UnreportedDrops, kEventKindCount> unreported_{};
  bool stopping_ = false;
  threads::LibraryThread thread_;
};

}  // namespace vandra::gen1
