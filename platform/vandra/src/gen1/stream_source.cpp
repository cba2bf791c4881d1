/*
 * Drives one simulated device's data: weak pointers to subscribed sinks and, while running, a
 * LibraryThread executing run(). run() ticks every 10 ms on fixed deadlines and builds only the
 * kinds some live sink wants. mutex_ guards sinks_, running_, thread_ and the wait on wake_.
 * Events are delivered outside the lock, to a snapshot of live sinks. stop() clears running_ and
 * notifies so the wait returns, then joins without the lock. addSink and start first let a forked
 * child drop its parent's sinks.
 */
#include "gen1/stream_source.h"

#include <algorithm>
#include <chrono>

#include "gen1/sim_content.h"
#include "gen1/thread_census.h"
#include "velkin/tools/data_provider/pixel_frame.h"

namespace vandra::gen1 {

namespace {

using Clock = std::chrono::steady_clock;
using velkin::tools::data_provider::PixelFormat;

// Ten IMU samples per 10 ms tick, stamped 1 ms apart: 1 kHz for each IMU.
constexpr auto kTick = std::chrono::milliseconds(10);
constexpr std::uint32_t kImuSamplesPerTick = 10;
constexpr std::uint32_t kAudioFramesPerBlock = 960;  // 20 ms at 48 kHz

struct CameraShape {
  tesri::sdk::CameraId camera;
  EventKind kind;
  PixelFormat format;
  std::uint32_t width;
  std::uint32_t height;
  // everyTicks 10 is 100 ms (10 Hz); 20 is 200 ms (5 Hz).
  std::uint64_t everyTicks;
};

constexpr CameraShape kCameras[] = {
    {tesri::sdk::CameraId::Slam1, EventKind::Slam, PixelFormat::U8C1, 640, 480, 10},
    {tesri::sdk::CameraId::Slam2, EventKind::Slam, PixelFormat::U8C1, 640, 480, 10},
    {tesri::sdk::CameraId::EyeTrack, EventKind::EyeTrack, PixelFormat::U8C1, 640, 240, 10},
    {tesri::sdk::CameraId::Rgb, EventKind::Rgb, PixelFormat::U8C3, 1408, 1408, 20},
};

std::int64_t nanosSince(Clock::time_point origin, Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t - origin).count();
}

}  // namespace

// Stopping here joins the thread, so run() never outlives the `this` its lambda captured.
StreamSource::~StreamSource() { stop(); }

void StreamSource::addSink(const std::shared_ptr<EventSink>& sink) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // In a forked child, the parent's sinks are dropped before this one is added.
  adoptInForkedChildLocked();
  sinks_.push_back(sink);
}

void StreamSource::adoptInForkedChildLocked() {
  // Same generation: the sinks belong to this process and stay.
  if (sinksGeneration_ == zendel::oss::forkGeneration()) {
    return;
  }
  sinksGeneration_ = zendel::oss::forkGeneration();
  sinks_.clear();
  // A device that streamed in the parent streams on for the child's
  // subscribers: its producing thread is started anew.
  if (running_ && !thread_.startedHere()) {
    thread_ = threads::LibraryThread(threads::ThreadRole::Internal, [this] { run(); });
  }
}

// Removes this sink, matched by address, and prunes expired ones in the same pass.
void StreamSource::removeSink(const EventSink* sink) {
  const std::lock_guard<std::mutex> lock(mutex_);
  sinks_.erase(std::remove_if(sinks_.begin(), sinks_.end(),
                              [sink](const std::weak_ptr<EventSink>& weak) {
                                const auto live = weak.lock();
                                return !live || live.get() == sink;
                              }),
               sinks_.end());
}

// The returned shared_ptrs keep sinks alive while they are used outside the lock.
std::vector<std::shared_ptr<EventSink>> StreamSource::liveSinks() {
  std::vector<std::shared_ptr<EventSink>> live;
  const std::lock_guard<std::mutex> lock(mutex_);
  live.reserve(sinks_.size());
  for (const auto& weak : sinks_) {
    if (auto sink = weak.lock()) {
      live.push_back(std::move(sink));
    }
  }
  return live;
}

bool StreamSource::anyWants(const std::vector<std::shared_ptr<EventSink>>& sinks, EventKind kind) const {
  return std::any_of(sinks.begin(), sinks.end(), [kind](const auto& sink) { return sink->wants(kind); });
}

void StreamSource::publish(const StreamEvent& event) {
  // deliver() runs after liveSinks released mutex_.
  for (const auto& sink : liveSinks()) {
    sink->deliver(event);
  }
}

void StreamSource::start() {
  const std::lock_guard<std::mutex> lock(mutex_);
  adoptInForkedChildLocked();
  // A second start in the process that started the thread does nothing.
  if (running_ && thread_.startedHere()) {
    return;
  }
  running_ = true;
  thread_ = threads::LibraryThread(threads::ThreadRole::Internal, [this] { run(); });
}

void StreamSource::stop() {
  threads::LibraryThread thread;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // running_ is cleared under the lock so run()'s predicate sees it; the thread is moved out so
    // the join happens unlocked, since run() takes mutex_ on every tick.
    running_ = false;
    thread = std::move(thread_);
  }
  wake_.notify_all();
  thread.join();
}

void StreamSource::run() {
  const LiveThreadGuard live;
  const Clock::time_point origin = Clock::now();
  Clock::time_point next = origin;
  for (std::uint64_t tick = 0;; ++tick) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // wait_until returns the predicate's value, so true means stopped. Deadlines advance from
      // origin in steps of 10 ms: a late tick does not shift later ones, and a loop that falls
      // behind runs at once until it catches up.
      if (wake_.wait_until(lock, next, [this] { return !running_; })) {
        return;
      }
    }
    next += kTick;
    const std::vector<std::shared_ptr<EventSink>> sinks = liveSinks();
    // With no sinks, the tick still advances, so counters keep pace with time.
    if (sinks.empty()) {
      continue;
    }
    // Timestamps are nanoseconds since this thread began, not wall-clock time.
    const std::int64_t now = nanosSince(origin, Clock::now());
    auto emit = [&sinks](const StreamEvent& event) {
      for (const auto& sink : sinks) {
        sink->deliver(event);
      }
    };
    if (anyWants(sinks, EventKind::Imu)) {
      for (std::int32_t imu = 0; imu < 2; ++imu) {
        tesri::sdk::ImuBatch batch;
        batch.imu_index = imu;
        batch.samples.reserve(kImuSamplesPerTick);
        for (std::uint32_t k = 0; k < kImuSamplesPerTick; ++k) {
          // Sample numbers continue across ticks: tick 3, k 4 gives n = 34.
          const std::uint64_t n = tick * kImuSamplesPerTick + k;
          batch.samples.push_back(content::imuSample(imu, n, now + static_cast<std::int64_t>(k) * 1'000'000));
        }
        emit(batch);
      }
    }
    // Every second tick (50 Hz): at tick 4, barometer sample 2 and audio block 2. 960 frames cover
    // the 20 ms between blocks.
    if (tick % 2 == 0) {
      if (anyWants(sinks, EventKind::Baro)) {
        emit(content::baroSample(tick / 2, now));
      }
      if (anyWants(sinks, EventKind::Audio)) {
        emit(content::audioBlock(tick / 2, kAudioFramesPerBlock, now));
      }
    }
    // Every tenth tick: 10 Hz.
    if (tick % 10 == 0 && anyWants(sinks, EventKind::Magneto)) {
      emit(MagnetoEvent{content::magnetoSample(tick / 10, now)});
    }
    for (const CameraShape& camera : kCameras) {
      if (tick % camera.everyTicks != 0 || !anyWants(sinks, camera.kind)) {
        continue;
      }
      content::ImageShape shape;
      shape.camera_id = static_cast<std::uint32_t>(camera.camera);
      shape.pixel_format = static_cast<std::uint8_t>(camera.format);
      shape.width = camera.width;
      shape.height = camera.height;
      // Tick 40 gives RGB frame 2 (every 20 ticks) and frame 4 for the other cameras; pitch stays
      // 0.
      shape.frame_number = tick / camera.everyTicks;
      shape.capture_timestamp_ns = now;
      emit(content::makeImage(shape));
    }
  }
}

}  // namespace vandra::gen1
