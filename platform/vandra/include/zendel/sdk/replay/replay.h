#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zendel::oss {
class IOssStreamDataInterface;
}

namespace zendel::sdk::replay {

struct ReplaySourceConfig {
  // Recording file written by a stream data interface's recording.
  std::string filename;
  // JSON file describing the recording; when given it must be readable JSON.
  std::optional<std::string> metadata_path;
  // Playback speed: 2.0 plays twice as fast as recorded. Must be above 0.
  double speed_multiplier = 1.0;
  // Window of the recording to play, seconds from its first message, measured
  // along the recording's time line (see createReplaySource).
  std::optional<double> start_time_sec;
  std::optional<double> end_time_sec;
};

// One running replay. It feeds the recording's messages, paced by their
// timestamps, into a stream data interface from its own thread. It is also
// paced by the interface's callbacks: where a stream's queue is full it
// waits for room instead of dropping. It finishes once the last message of
// the window (or the last whole record of a cut file) has been read and
// every record it queued has been handed to its callback. The destructor
// stops and joins.
class ReplaySession {
 public:
  virtual ~ReplaySession() = default;
  // Ends the replay at once. Records of it that the stream data interface
  // has queued are dropped: no callback runs for them after stop() returns
  // (called from inside a callback, stop() does not wait for a callback that
  // is running on another stream at that moment). The destructor only ends
  // the reading.
  virtual void stop() = 0;
  // True once finished (see above) or stopped.
  virtual bool is_finished() const = 0;
  // Messages delivered so far.
  virtual std::uint64_t messagesDelivered() const = 0;
};

// Starts replaying config.filename into streamData. Records are paced by the
// steps between their timestamps: a record stamped earlier than the latest
// one is delivered at once, and a step of more than a minute either way
// (a clock reset, an extreme timestamp) is taken as no time at all. Throws
// std::invalid_argument for a speed_multiplier not above 0, a negative or
// inverted time window or a missing stream data interface, and
// std::runtime_error when the recording or the metadata file cannot be read.
std::shared_ptr<ReplaySession> createReplaySource(
    const ReplaySourceConfig& config,
    const std::shared_ptr<zendel::oss::IOssStreamDataInterface>& streamData);

}  // namespace zendel::sdk::replay
