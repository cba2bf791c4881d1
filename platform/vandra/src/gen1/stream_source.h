#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "gen1/event_sink.h"
#include "threads/library_thread.h"

namespace vandra::gen1 {

// The stream of one simulated device: its subscribers and, while the device
// streams, the thread that produces its sensor data at device rates (IMU
// batches of two IMUs at 1 kHz, audio and barometer at 50 Hz, cameras and
// magnetometer at 10 Hz, the RGB camera at 5 Hz). Content is produced only
// for kinds some subscriber wants.
class StreamSource {
 public:
  StreamSource() = default;
  ~StreamSource();

  StreamSource(const StreamSource&) = delete;
  StreamSource& operator=(const StreamSource&) = delete;

  void addSink(const std::shared_ptr<EventSink>& sink);
  void removeSink(const EventSink* sink);

  // Queues the event with every live subscriber.
  void publish(const StreamEvent& event);

  // Starts or stops producing data; stop() joins the producing thread.
  void start();
  void stop();

  // Around fork(): the stream's lock is held across it, so that a child gets
  // it unlocked (see Registry).
  void lockForFork() { mutex_.lock(); }
  void unlockAfterFork() { mutex_.unlock(); }
  // In the child: the producing thread of the parent may have been waiting
  // on wake_, and a condition variable keeps count of its waiters, so a
  // notify in the child could wait for one that does not exist here. The
  // child starts from a new one (the old one is left as it is: destroying
  // it would wait for that same waiter).
  void unlockInForkedChild() {
    new (&wake_) std::condition_variable();
    mutex_.unlock();
  }

 private:
  void run();
  // In a forked child: forgets the parent's subscribers (their delivery
  // threads do not exist here) and starts producing anew for the child's if
  // the device streamed. The lock is held.
  void adoptInForkedChildLocked();
  std::vector<std::shared_ptr<EventSink>> liveSinks();
  bool anyWants(const std::vector<std::shared_ptr<EventSink>>& sinks, EventKind kind) const;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::weak_ptr<EventSink>> sinks_;
  bool running_ = false;
  // The fork generation whose subscribers sinks_ holds.
  std::uint64_t sinksGeneration_ = zendel::oss::forkGeneration();
  threads::LibraryThread thread_;
};

}  // namespace vandra::gen1
