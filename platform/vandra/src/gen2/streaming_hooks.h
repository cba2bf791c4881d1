#pragma once

// How a simulated second-generation device hands its streaming to a transport.
//
// A script configures a device with set_streaming_config (HTTP) or
// set_webrtc_streaming_config (WebRTC) and then calls start_streaming. The
// device keeps the configuration it was given last; on start it calls the
// installed transport with that configuration and keeps the returned session
// while it streams. stop_streaming, a disconnect (unless the HTTP
// configuration asks to keep streaming), removal of the simulated device and
// the device's destruction all drop the session, which stops the stream.
//
// The slot starts with the transports area's implementation
// (transports/streaming_transport.h), installed where the slot is made
// (gen2/streaming_hooks.cpp). setGen2StreamingTransport replaces it; without
// a transport (nullptr), start_streaming and stop_streaming only change the
// device's streaming state. A transport that returns an error makes
// start_streaming fail with that error, and the device does not stream.
//
// Calls into the transport come from the thread of the script's device call
// (start) or from whichever thread drops the session (stop); they must not
// call back into the device.

#include <cstdint>
#include <memory>
#include <string>

#include "zendel/sdk/config_records.h"
#include "zendel/sdk/result.h"

namespace vandra::sim {

// A running stream of one device. Destroying it stops the stream and joins
// every thread the transport started for it.
class Gen2StreamingSession {
 public:
  virtual ~Gen2StreamingSession() = default;
};

// What a device knows when it starts streaming.
struct Gen2StreamingDevice {
  std::string serial;
  // true when start_streaming was asked to record on the device as well.
  bool record = false;
};

class Gen2StreamingTransport {
 public:
  virtual ~Gen2StreamingTransport() = default;

  // Pushes the device's messages to the HTTP(S) endpoint of the configuration
  // (config.advanced_config.endpoint).
  virtual zendel::sdk::Result<std::shared_ptr<Gen2StreamingSession>> start(
      const Gen2StreamingDevice& device, const zendel::sdk::HttpStreamingConfig& config) = 0;

  // Streams the device's messages to a WebRTC peer of the configuration.
  virtual zendel::sdk::Result<std::shared_ptr<Gen2StreamingSession>> start(
      const Gen2StreamingDevice& device, const zendel::sdk::WebRtcStreamingConfig& config) = 0;

  // Messages of the device's latest stream that are known not to have
  // reached its endpoint (0 when none are known to be lost).
  virtual std::uint64_t messagesDropped(const std::string& serial) const = 0;
};

// Replaces the transport used by every simulated second-generation device
// from now on (nullptr removes it). Thread-safe; defined by the gen2 simulator.
void setGen2StreamingTransport(std::shared_ptr<Gen2StreamingTransport> transport);

// The installed transport, or nullptr.
std::shared_ptr<Gen2StreamingTransport> gen2StreamingTransport();

// Stops the threads of every device stream still running; their sessions stay
// valid until dropped. The library does it at process exit anyway; the
// simulator control module calls it when the interpreter exits, so that no
// device streams while the interpreter finalises. Defined by the transports.
void haltGen2Streams();

}  // namespace vandra::sim
