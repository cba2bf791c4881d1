#pragma once

// The streaming server's connections. One thread accepts them, completes
// their TLS handshakes and reads, as bytes arrive (poll()), until a whole
// request is buffered: its head and, for a body, every byte of it (a
// Content-Length body, a chunked body up to its last chunk and trailer, or a
// body that ends with the connection). Only then does the connection go to a
// request worker, for that one request, and come back to wait for the next.
// Idle, half-open and slow clients so never hold a worker:
// - the TLS handshake and the first request head must be done within
//   headTime of the connection's start, a later head within headTime of its
//   first byte, and a kept-alive connection idle for keepAliveIdle is closed;
// - a body must have arrived whole within requestTime of the end of its head;
//   a connection past any of these deadlines is dropped.
// A request the server refuses anyway goes to a worker as soon as its head is
// complete, and the worker takes only the bytes already there, never waiting
// for more: a body declared larger than maxBodyBytes (answered 413), an
// unreadable Content-Length, malformed chunking, a head that does not end
// within 16 KiB, and a chunked or unframed body that grows past the limit.
// Memory is bounded: every connection may hold one head (16 KiB), and request
// bodies share maxBufferedBytes across all connections, those waiting here and
// those handed to workers alike, until a worker has read them. A connection
// whose body does not fit is not read further (its sender waits on TCP) until
// room frees or its deadline passes; a Content-Length body takes its whole
// share when its head is complete, so bodies that fit always finish.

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
  // The largest request body the server accepts; a larger one goes to a
  // worker, which refuses it, without being buffered.
  std::size_t maxBodyBytes = 32U * 1024U * 1024U;
  // The request bodies buffered at once, all connections together; never
  // less than one whole body of maxBodyBytes.
  std::size_t maxBufferedBytes = 128U * 1024U * 1024U;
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
  struct Budget;

 private:
  void run();
  void serve(const std::shared_ptr<Connection>& connection);
  void giveBack(std::shared_ptr<Connection> connection);

  const int listenSocket_;
  SSL_CTX* const tls_;
  const GateOptions options_;
  WorkerPool& pool_;
  const ServeOne serveOne_;
  const std::shared_ptr<Budget> budget_;
  int wakeFd_ = -1;
  std::atomic<bool> stopping_{false};
  std::mutex returnedMutex_;
  std::vector<std::shared_ptr<Connection>> returned_;
  std::thread thread_;
};

}  // namespace vandra::transports
