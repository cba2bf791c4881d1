#pragma once

// Device side of HTTP(S) streaming: takes a device's messages, batches them and
// POSTs them to a streaming server (protocol.h) from its own thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "zendel/message.h"

namespace vandra::transports {

struct HttpPushOptions {
  std::string serial;
  // Base URL of the server: http(s)://host[:port][/prefix].
  std::string url;
  bool verifyServerCertificate = false;
  // CA file trusted for the server certificate (besides the system store).
  std::string caFile;
  // Client certificate and private key presented to an https server, each as
  // PEM text or as the path of a PEM file, and the key's pass phrase; none
  // when the certificate is empty.
  std::string clientCertificate;
  std::string clientKey;
  std::string clientKeyPassword;
  std::vector<std::pair<std::string, std::string>> headers;
  // Messages collected for this long go in one request; 0 sends whatever is
  // queued as soon as the previous request has returned.
  int batchPeriodMs = 0;
  // true: a lost connection is retried with a new session; false: it ends the stream.
  bool keepStreamingOnDisconnection = false;
};

struct HttpPushStats {
  std::uint64_t messagesQueued = 0;
  std::uint64_t messagesSent = 0;
  std::uint64_t messagesDropped = 0;
  std::uint64_t requestsSent = 0;
  std::uint64_t requestsRejected = 0;
  std::uint64_t sessionsStarted = 0;
  std::uint64_t connectionFailures = 0;
  bool running = false;
  int lastStatus = 0;
  std::string lastError;
};

// Why `url` is no usable streaming endpoint (http(s)://host[:port][/prefix],
// a port in 1..65535), naming the URL; empty when it is usable.
std::string endpointUrlProblem(const std::string& url);

// Why the client certificate and key of `options` cannot be used (naming
// which one); empty when they can, or when none is set.
std::string clientIdentityProblem(const HttpPushOptions& options);

class HttpPusher {
 public:
  explicit HttpPusher(HttpPushOptions options);
  ~HttpPusher();
  HttpPusher(const HttpPusher&) = delete;
  HttpPusher& operator=(const HttpPusher&) = delete;

  // Queues one message; the oldest queued ones are dropped beyond the queue limit.
  void push(const zendel::SharedMessage& message);
  // Sends what is queued, closes the session on the server and joins the
  // sender thread. Requests in flight are abandoned after a short grace time.
  void stop();
  // false once the stream ended by itself (connection lost without
  // keepStreamingOnDisconnection) or after stop().
  bool running() const;
  HttpPushStats stats() const;
  const std::string& serial() const { return options_.serial; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  HttpPushOptions options_;
};

}  // namespace vandra::transports
