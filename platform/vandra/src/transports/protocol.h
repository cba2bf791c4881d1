#pragma once

// The HTTP protocol between a pushing device and the streaming server.
//
// POST kStreamPath: a batch of message frames (wire_format.h) of one streaming
//   session. Headers: kSerialHeader (device serial), kSessionHeader (session id
//   the device chose when the session started; [A-Za-z0-9._-], at most 128
//   characters) and optionally kDeviceTimeHeader (device clock in ns when the
//   request left). 204 when taken; 400 for missing/bad headers or a malformed
//   body (nothing of it is delivered); 409 when the session belongs to another
//   serial; 413 for an oversized body; 503 when the server has no handler for
//   the session. A response carrying kYieldHeader asks the device to send its
//   next request on a new TCP connection (other clients wait for a worker).
// POST kClosePath: ends the session named by kSessionHeader; 204, or 404 when
//   the session is unknown.

#include <cstddef>

namespace vandra::transports {

inline constexpr const char* kStreamPath = "/zendel/v1/stream";
inline constexpr const char* kClosePath = "/zendel/v1/close";
inline constexpr const char* kSerialHeader = "X-Zendel-Serial";
inline constexpr const char* kSessionHeader = "X-Zendel-Session";
inline constexpr const char* kDeviceTimeHeader = "X-Zendel-Device-Time-Ns";
inline constexpr const char* kYieldHeader = "X-Zendel-Yield";
inline constexpr const char* kContentType = "application/octet-stream";
inline constexpr std::size_t kMaxIdLength = 128;

}  // namespace vandra::transports
