#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "eventually.h"
#include "transports/connection_gate.h"
#include "transports/worker_pool.h"

#include <httplib.h>  // after the library headers (its resolv.h macros)

namespace vandra::transports {
namespace {

using std::chrono::milliseconds;

// cpp-httplib's parser, fed one request at a time, as the streaming server does.
class Parser final : public httplib::Server {
 public:
  explicit Parser(std::size_t maxBody) {
    set_payload_max_length(maxBody);
    Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.body.size()), "text/plain");
    });
  }
  bool serveOne(httplib::Stream& stream, bool closeAfter, bool& closed) {
    return process_request(stream, closeAfter, closed, [](httplib::Request&) {});
  }
};

// A gate on 127.0.0.1 with one worker; counts the requests it serves.
class Gate {
 public:
  explicit Gate(const GateOptions& options) : parser_(options.maxBodyBytes), pool_(1) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(fd, 64), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    gate_ = std::make_unique<ConnectionGate>(fd, nullptr, options, pool_,
                                             [this](httplib::Stream& stream, bool closeAfter, bool& closed) {
                                               ++served;
                                               return parser_.serveOne(stream, closeAfter, closed);
                                             });
  }
  ~Gate() {
    gate_->stop();
    gate_->join();
    pool_.shutdown();
  }

  // A blocking client socket whose reads give up after 10 s.
  int connect() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    return fd;
  }

  std::atomic<int> served{0};

 private:
  Parser parser_;
  WorkerPool pool_;
  int port_ = 0;
  std::unique_ptr<ConnectionGate> gate_;
};

void sendAll(int fd, const std::string& data) {
  for (std::size_t sent = 0; sent < data.size();) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    sent += static_cast<std::size_t>(n);
  }
}

// All the peer sends until it closes the connection (or 10 s pass).
std::string readAll(int fd) {
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

std::string head(std::size_t length) {
  return "POST /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " + std::to_string(length) +
         "\r\n\r\n";
}

TEST(ConnectionGate, BodyNotWholeByItsDeadlineIsDroppedWithoutAWorker) {
  GateOptions options;
  options.requestTime = milliseconds(300);
  Gate gate(options);
  const int stalled = gate.connect();
  sendAll(stalled, head(10) + "12345");
  EXPECT_EQ(readAll(stalled), "");  // closed, without a response
  EXPECT_EQ(gate.served.load(), 0);
  const int whole = gate.connect();
  sendAll(whole, head(10) + "1234567890");
  EXPECT_NE(readAll(whole).find("\r\n\r\n10"), std::string::npos);
  EXPECT_EQ(gate.served.load(), 1);
  ::close(stalled);
  ::close(whole);
}

TEST(ConnectionGate, BodiesBeyondTheBufferBudgetWaitUntilRoomFrees) {
  GateOptions options;
  options.maxBodyBytes = 64 * 1024;
  options.maxBufferedBytes = 0;  // the least: one largest body and its framing
  Gate gate(options);
  const std::string body(64 * 1024, 'b');
  // The budget is 144 KiB; each connection holds 16 KiB outside it, so a
  // request of 64 KiB and its head takes a little over 48 KiB: two bodies all
  // but one byte long leave too little for a third, which waits unread
  // however whole it is.
  std::vector<int> holding;
  for (int i = 0; i < 2; ++i) {
    holding.push_back(gate.connect());
    sendAll(holding.back(), head(body.size()) + body.substr(1));
  }
  const int waiting = gate.connect();
  sendAll(waiting, head(body.size()) + body);
  pollfd answer{waiting, POLLIN, 0};
  EXPECT_EQ(::poll(&answer, 1, 300), 0);
  EXPECT_EQ(gate.served.load(), 0);
  // One body completes and is served; its room goes to the waiting one.
  sendAll(holding[0], "b");
  EXPECT_NE(readAll(holding[0]).find("\r\n\r\n65536"), std::string::npos);
  EXPECT_NE(readAll(waiting).find("\r\n\r\n65536"), std::string::npos);
  EXPECT_EQ(gate.served.load(), 2);
  for (const int fd : holding) ::close(fd);
  ::close(waiting);
}

}  // namespace
}  // namespace vandra::transports
