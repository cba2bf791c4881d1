#pragma once

// The transport behind simulated second-generation devices: on
// start_streaming a device pushes its messages to an HTTP(S) endpoint or
// publishes them in its WebRTC room (see gen2/streaming_hooks.h).

#include <memory>

#include "gen2/streaming_hooks.h"

namespace vandra::transports {

// A new transport. The second-generation simulator's transport slot starts
// with one (gen2/streaming_hooks.cpp).
std::shared_ptr<sim::Gen2StreamingTransport> makeStreamingTransport();

}  // namespace vandra::transports
