#pragma once

// The streaming server's connections. One thread accepts them, completes
// their TLS handshakes and waits, with poll(), until a request head has
// arrived; only then does a connection go to a request worker, for that one
// request, and come back to wait for the next. Idle, half-open and slow
// clients so never hold a worker: a connection whose handshake and request
// head are not complete within a short time is dropped, and a kept-alive
// connection that stays idle is closed.

#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transports/worker_pool.h"

namespace vandra::transports {

struct GateOptions {
  // For the TLS handshake and the first request head, and for the rest of a
  // later request head once its first byte has arrived.
  std::chrono::milliseconds headTime{3000};
  // A kept-alive connection without a new request for this long is closed.
  std::chrono::milliseconds keepAliveIdle{5000};
  // Longest wait for one read or write while a worker serves a request, and
  // the longest a worker spends on one request.
  std::chrono::milliseconds ioTimeout{5000};
  std::chrono::milliseconds requestTime{30000};
  std::size_t maxRequestsPerConnection = 100000;
  // Connections beyond this are closed as soon as they are accepted.
  std::size_t maxConnections = 1024;
};

class ConnectionGate {
 public:
  // Serves one request read from the stream; `closeAfter` asks for the
  // connection to be closed after the response. Returns false, or sets
  // `closed`, when the connection must not carry another request.
  using ServeOne = std::function<bool(httplib::Stream& stream, bool closeAfter, bool& closed)>;

  // Takes the bound, listening socket. `tls` (not owned, may be null) must
  // outlive the gate; the pool runs the requests.
  ConnectionGate(int listenSocket, SSL_CTX* tls, GateOptions options, WorkerPool& pool, ServeOne serve);
  ~ConnectionGate();
  ConnectionGate(const ConnectionGate&) = delete;
  ConnectionGate& operator=(const ConnectionGate&) = delete;

  // Stops accepting and closes every waiting connection; requests being
  // served finish, and their connections are closed after them.
  void stop();
  // Waits for the accepting thread (after stop()).
  void join();
  bool running() const { return !stopping_.load(); }

  struct Connection;

 private:
  void run();
  void serve(const std::shared_ptr<Connection>& connection);
  void giveBack(std::shared_ptr<Connection> connection);

  const int listenSocket_;
  SSL_CTX* const tls_;
  const GateOptions options_;
  WorkerPool& pool_;
  const ServeOne serveOne_;
  int wakeFd_ = -1;
  std::atomic<bool> stopping_{false};
  std::mutex returnedMutex_;
  std::vector<std::shared_ptr<Connection>> returned_;
  std::thread thread_;
};

}  // namespace vandra::transports
