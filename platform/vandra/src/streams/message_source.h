#pragma once

// Simulated message source of one second-generation device: produces the
// device's messages (device calibration first, then every stream at its own
// rate) with deterministic content, and hands each one to a sink from the
// source's own thread. Used by the simulated devices' transports and by the
// simulator control's in-process streaming.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "zendel/message.h"

namespace vandra::streams {

struct MessageSourceConfig {
  // Serial reported by the device; carried in the calibration message, from
  // which a stream data interface takes its device serial.
  std::string deviceSerial = "SIM2-0000000001";
  // Seed of the deterministic content; the same seed gives the same messages.
  std::uint64_t seed = 1;
  // true: messages leave at the pace of their timestamps (wall clock);
  // false: as fast as the sink takes them (device time still advances).
  bool realtime = true;
  // Stop after this much device time has been produced (from the first
  // message); empty = no limit.
  std::optional<std::chrono::nanoseconds> duration;
  // Stop after this many messages (the calibration message included);
  // empty = no limit.
  std::optional<std::uint64_t> maxMessages;
  // Device time of the first message, nanoseconds.
  std::int64_t startTimestampNs = 1'000'000'000;
};

// Starts nothing on construction. start() launches the producing thread;
// stop() asks it to end and joins it; the destructor stops and joins. The sink
// is called from the producing thread only, one message at a time, and must
// not call stop() on its own source. Safe to call start/stop from any thread
// other than the producing one.
class MessageSource {
 public:
  using Sink = std::function<void(const zendel::SharedMessage&)>;

  MessageSource(MessageSourceConfig config, Sink sink);
  ~MessageSource();
  MessageSource(const MessageSource&) = delete;
  MessageSource& operator=(const MessageSource&) = delete;

  void start();
  void stop();
  // Waits until the source has produced its last message (duration or count
  // reached) or until the timeout; true when it has finished.
  bool waitFinished(std::chrono::milliseconds timeout);
  bool finished() const;
  std::uint64_t messagesSent() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vandra::streams
