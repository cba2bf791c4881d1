#pragma once

// The streaming server's connections, on Boost.Beast over Boost.Asio (TLS
// through Asio's SSL stream over OpenSSL). Every read, write and handshake is
// asynchronous: a connection that sends nothing, sends slowly or sends
// nonsense holds no thread, and the configured threads run the I/O and the
// handling of whole requests alike. Each request is parsed once, by the
// strict parser of request_parser.h, and refused with 400, 413 or 431 and a
// closed connection when its framing is not plain.
//
// Limits, all per connection unless said otherwise:
// - the TLS handshake within headTime of the connection's start, and the
//   first request head within headTime of that (of the start without TLS);
//   a later request's first byte within keepAliveIdle of the last response,
//   and its head within headTime of that byte;
// - a body declared larger than maxBodyBytes is answered 413 before any of
//   it is read; a chunked one is refused when it grows past the limit;
// - after bodyGrace, each rateWindow must bring minBodyRate bytes/s of a
//   body or more, else the connection is dropped;
// - body bytes held, all connections together, within the body budget
//   (counted as they arrive, see body_budget.h): past its first
//   bodyAllowance bytes, a body is read further only while the budget has
//   room or it is first in line; one waiting longer than budgetWait is
//   answered 503; the wait does not count against the minimum rate;
// - at most maxConnections open connections; more are closed when accepted.

#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "transports/body_bytes.h"
#include "transports/server_tls.h"

namespace vandra::transports {

struct ConnectionLimits {
  std::chrono::milliseconds headTime{3000};
  std::chrono::milliseconds keepAliveIdle{5000};
  std::chrono::milliseconds writeTime{10000};
  std::uint32_t maxHeadBytes = 16 * 1024;
  std::size_t maxHeaderFields = 100;
  std::size_t maxBodyBytes = 32U * 1024U * 1024U;
  std::size_t bodyBudgetBytes = 128U * 1024U * 1024U;
  std::chrono::milliseconds bodyGrace{5000};
  std::chrono::milliseconds rateWindow{5000};
  std::size_t minBodyRate = 240;
  std::size_t bodyAllowance = 256 * 1024;
  std::chrono::milliseconds budgetWait{30000};
  std::size_t maxConnections = 1024;
};

// A whole request, as the handler sees it.
struct IncomingRequest {
  bool isPost = false;
  std::string path;  // the target without its query
  std::string serial;
  std::string session;
  bool hasDeviceTime = false;
  std::string deviceTime;
  BodyBytes body;
  std::string remoteAddress;
};

struct Reply {
  unsigned status = 204;
  std::string text;  // sent as text/plain when not empty
};

class HttpConnections {
 public:
  using Handler = std::function<Reply(IncomingRequest&)>;

  // Serves the bound, listening socket (taken over, closed also on failure), over TLS when `tls` is
  // set, with `threads` threads. Throws (std::system_error or Boost's) when
  // the threads or their I/O contexts cannot be made.
  HttpConnections(int listenSocket, SslContextPtr tls, const ConnectionLimits& limits, std::size_t threads,
                  Handler handler);
  // Stops and joins (never on one of its own threads: see onOwnThread()).
  ~HttpConnections();
  HttpConnections(const HttpConnections&) = delete;
  HttpConnections& operator=(const HttpConnections&) = delete;

  // Stops accepting and closes every connection, kept-alive ones included;
  // a request being handled finishes first. Does not wait.
  void stop();
  // Waits up to `timeout` for every thread to end (after stop()); true, with
  // the threads joined and every socket closed, once they have.
  bool joinFor(std::chrono::milliseconds timeout);
  bool running() const;
  // True on one of this server's threads (inside a request's handling).
  bool onOwnThread() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vandra::transports
