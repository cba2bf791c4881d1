// Replay of recording files into a stream data interface, paced by the
// recorded timestamps.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <mutex>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "streams/stream_data_interface_impl.h"
#include "threads/library_thread.h"
#include "transports/recording_file.h"
#include "zendel/oss/stream_data_interface.h"
#include "zendel/oss/zendel_handler.h"
#include "zendel/sdk/replay/replay.h"

namespace zendel::sdk::replay {
namespace {

constexpr std::uint16_t kCalibrationType = toCode(zendel::MessageType::FACTORY_CALIBRATION);
// About 30 years, in nanoseconds.
constexpr double kMaxWaitNs = 1e18;
// Timestamps further than this from the latest one are a new time line (a
// clock reset or a damaged timestamp), not a pause to wait for.
constexpr std::int64_t kLongestStepNs = 60'000'000'000;

void checkConfig(const ReplaySourceConfig& config) {
  if (!(config.speed_multiplier > 0.0) || !std::isfinite(config.speed_multiplier)) {
    throw std::invalid_argument("replay speed_multiplier must be a finite number above 0, got " +
                                std::to_string(config.speed_multiplier));
  }
  const auto badTime = [](const std::optional<double>& t) { return t && (!std::isfinite(*t) || *t < 0.0); };
  if (badTime(config.start_time_sec) || badTime(config.end_time_sec)) {
    throw std::invalid_argument("replay start_time_sec and end_time_sec must be finite and not negative");
  }
  if (config.start_time_sec && config.end_time_sec && *config.end_time_sec < *config.start_time_sec) {
    throw std::invalid_argument("replay end_time_sec lies before start_time_sec");
  }
}

void checkPaths(const ReplaySourceConfig& config) {
  const auto holdsNul = [](const std::string& path) { return path.find('\0') != std::string::npos; };
  if (holdsNul(config.filename) || (config.metadata_path && holdsNul(*config.metadata_path))) {
    throw std::invalid_argument("replay filename and metadata_path must not hold a NUL character");
  }
}

void checkMetadata(const std::optional<std::string>& path) {
  if (!path) {
    return;
  }
  std::ifstream in(*path);
  if (!in) {
    throw std::runtime_error("cannot open replay metadata file " + *path);
  }
  const auto parsed = nlohmann::json::parse(in, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    throw std::runtime_error("replay metadata file is not a JSON object: " + *path);
  }
}

// Seconds (finite, not negative) to nanoseconds; times beyond the clock's
// range become its largest value.
std::int64_t secondsToNs(double seconds) {
  const double ns = seconds * 1e9;
  if (!(ns < 9.2e18)) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return static_cast<std::int64_t>(std::llround(ns));
}

// Time along a recording, in nanoseconds from its first record. Records come
// in arrival order, so their capture timestamps may step back a little (one
// stream's record captured before another's): such a record lies at the
// current time and is delivered at once. A timestamp more than
// kLongestStepNs before or after the latest one starts a new time line at the
// current time, so an extreme or reset timestamp never makes replay wait.
class RecordingTimeLine {
 public:
  std::int64_t place(std::int64_t timestampNs) {
    if (!latestNs_) {
      latestNs_ = timestampNs;
      return 0;
    }
    std::int64_t step = 0;
    if (__builtin_sub_overflow(timestampNs, *latestNs_, &step) || step > kLongestStepNs ||
        step < -kLongestStepNs) {
      latestNs_ = timestampNs;
      return positionNs_;
    }
    if (step > 0) {
      latestNs_ = timestampNs;
      positionNs_ += step;
    }
    return positionNs_;
  }

 private:
  std::optional<std::int64_t> latestNs_;
  std::int64_t positionNs_ = 0;
};

class ReplaySessionImpl final : public ReplaySession {
 public:
  ReplaySessionImpl(const ReplaySourceConfig& config, std::unique_ptr<vandra::transports::RecordingReader> reader,
                    std::shared_ptr<zendel::IZendelHandler> handler)
      : config_(config),
        reader_(std::move(reader)),
        handler_(std::move(handler)),
        interface_(dynamic_cast<vandra::streams::StreamDataInterfaceImpl*>(handler_.get())) {
    worker_ = vandra::threads::LibraryThread(vandra::threads::ThreadRole::Internal, [this] { run(); });
  }

  // Ends the reading; what the interface has queued is still delivered.
  // The interface's queues take this replay's records at the pace of its
  // callbacks: a full queue makes the reading wait for room (see
  // PacedSource), and the session finishes once every record it queued has
  // been handed over.
  ~ReplaySessionImpl() override {
    halt();
    worker_.join();
  }

  void stop() override {
    halt();
    // Delivery happens under deliverMutex_; once we hold it nothing more is
    // handed to the interface. What the interface has queued but not yet
    // called back is withdrawn, so no callback of this replay runs after
    // stop() returns.
    {
      const std::lock_guard<std::mutex> delivery(deliverMutex_);
      const std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    // Not under deliverMutex_: a callback waited for here may stop this
    // replay too.
    if (interface_ != nullptr) {
      interface_->withdraw(origin_);
    }
  }

  bool is_finished() const override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
  }

  std::uint64_t messagesDelivered() const override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return delivered_;
  }

 private:
  // Waits until the steady-clock deadline; false when stopped meanwhile.
  bool waitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !wake_.wait_until(lock, deadline, [this] { return stopping_; });
  }

  // Ends the reading and every wait of it: for the next record's time, for
  // room in a queue, for the hand-over of the last records.
  void halt() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    pacing_->cancel();
  }

  bool stopping() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
  }

  void deliver(const zendel::SharedMessage& message) {
    const std::lock_guard<std::mutex> delivery(deliverMutex_);
    if (stopping()) {
      return;
    }
    const vandra::streams::DeliveryOrigin origin(origin_, interface_ != nullptr ? &pacing_ : nullptr);
    handler_->onMessage(message);
    const std::lock_guard<std::mutex> lock(mutex_);
    ++delivered_;
  }

  void run() {
    RecordingTimeLine timeLine;
    std::optional<std::int64_t> paceOriginNs;
    std::chrono::steady_clock::time_point paceOrigin;
    const std::int64_t startOffset = config_.start_time_sec ? secondsToNs(*config_.start_time_sec) : 0;
    // Without an end time no offset is past the end.
    const std::int64_t endOffset =
        config_.end_time_sec ? secondsToNs(*config_.end_time_sec) : std::numeric_limits<std::int64_t>::max();
    while (!stopping()) {
      auto message = reader_->next();
      if (!message) {
        break;
      }
      const std::int64_t offset = timeLine.place(message->timestampNs);
      const bool calibration = message->id == kCalibrationType;
      if (offset > endOffset && !calibration) {
        break;
      }
      if (offset < startOffset) {
        // Before the window: only the device calibration is still delivered,
        // so the interface knows the device it replays.
        if (calibration) {
          deliver(*message);
        }
        continue;
      }
      if (!paceOriginNs) {
        paceOriginNs = offset;
        paceOrigin = std::chrono::steady_clock::now();
      }
      // A very slow replay waits at most kMaxWaitNs per message, which keeps
      // the deadline within the clock's range.
      const double scaled =
          std::min(static_cast<double>(offset - *paceOriginNs) / config_.speed_multiplier, kMaxWaitNs);
      if (scaled > 0 && !waitUntil(paceOrigin + std::chrono::nanoseconds(static_cast<std::int64_t>(scaled)))) {
        break;
      }
      deliver(*message);
    }
    handler_->onConnectionClosed();
    // Finished once the callbacks have had every record (or on stop()).
    pacing_->waitHandedOver();
    const std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
  }

  ReplaySourceConfig config_;
  std::unique_ptr<vandra::transports::RecordingReader> reader_;
  std::shared_ptr<zendel::IZendelHandler> handler_;
  // The handler as the library's own stream data interface (nullptr for
  // another handler), and the origin its records are tagged with.
  vandra::streams::StreamDataInterfaceImpl* const interface_;
  const vandra::streams::OriginId origin_ = vandra::streams::DeliveryOrigin::fresh();
  const std::shared_ptr<vandra::streams::PacedSource> pacing_ = std::make_shared<vandra::streams::PacedSource>();
  mutable std::mutex mutex_;
  std::mutex deliverMutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool finished_ = false;
  std::uint64_t delivered_ = 0;
  vandra::threads::LibraryThread worker_;
};

}  // namespace

std::shared_ptr<ReplaySession> createReplaySource(
    const ReplaySourceConfig& config, const std::shared_ptr<zendel::oss::IOssStreamDataInterface>& streamData) {
  checkConfig(config);
  checkPaths(config);
  auto handler = std::dynamic_pointer_cast<zendel::IZendelHandler>(streamData);
  if (!handler) {
    throw std::invalid_argument("replay needs a stream data interface that accepts messages");
  }
  checkMetadata(config.metadata_path);
  std::string error;
  auto reader = vandra::transports::RecordingReader::open(config.filename, error);
  if (!reader) {
    throw std::runtime_error(error);
  }
  return std::make_shared<ReplaySessionImpl>(config, std::move(reader), std::move(handler));
}

}  // namespace zendel::sdk::replay
