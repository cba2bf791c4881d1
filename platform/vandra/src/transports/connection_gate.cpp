#include "transports/connection_gate.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

namespace vandra::transports {

using Clock = std::chrono::steady_clock;

namespace {

// Bytes looked at for the end of a request head; a head that does not end
// within them goes to a worker, whose request parser refuses it.
constexpr std::size_t kHeadPeekBytes = 16 * 1024;
constexpr std::size_t kReadAheadBytes = 4096;
// How long a worker that has served a request waits for the same
// connection's next one, when no other connection waits for a worker.
constexpr auto kNextRequestWait = std::chrono::milliseconds(2);
// How often a connection holding part of a request head is looked at again
// (polling it for input would return at once while the part sits unread).
constexpr auto kPartialHeadRecheck = std::chrono::milliseconds(20);

int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Waits until the socket is ready for `events` or the deadline passes.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, remainingMs(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

std::string peerAddress(const sockaddr_storage& address, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof(text));
    port = ntohs(in.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof(text));
    port = ntohs(in6.sin6_port);
  }
  return text;
}

}  // namespace

struct ConnectionGate::Connection {
  Connection(int fdIn, SSL* sslIn, std::string ipIn, int portIn)
      : fd(fdIn), ssl(sslIn), ip(std::move(ipIn)), port(portIn) {}
  ~Connection() {
    if (ssl != nullptr) {
      if (handshakeDone) SSL_shutdown(ssl);  // one try; the socket does not block
      SSL_free(ssl);
    }
    // The response goes out before the close, even with request bytes unread.
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const int fd;
  SSL* const ssl;
  const std::string ip;
  const int port;
  bool handshakeDone = false;
  // Poll for writing (a handshake that wants to write).
  bool wantsWrite = false;
  // Part of a request head has arrived.
  bool headStarted = false;
  // Look for a request head at once (data may already sit in the TLS buffer).
  bool lookNow = false;
  // Holding part of a request head: not polled, looked at again at this time.
  std::optional<Clock::time_point> recheckAt;
  Clock::time_point deadline;
  std::size_t served = 0;
  // Bytes read ahead from the socket (the request parser reads a head byte by
  // byte) and not yet handed to it; they belong to the next read.
  std::string readAhead;
  std::size_t readAheadPos = 0;
};

namespace {

// One request's reads and writes on a connection, for the request parser.
class GateStream final : public httplib::Stream {
 public:
  GateStream(ConnectionGate::Connection& connection, std::chrono::milliseconds ioTimeout,
             Clock::time_point requestDeadline)
      : connection_(connection), ioTimeout_(ioTimeout), requestDeadline_(requestDeadline) {}

  bool is_readable() const override {
    if (connection_.readAheadPos < connection_.readAhead.size()) return true;
    if (connection_.ssl != nullptr && SSL_pending(connection_.ssl) > 0) return true;
    return waitFor(connection_.fd, POLLIN, nextDeadline());
  }

  bool is_writable() const override { return waitFor(connection_.fd, POLLOUT, nextDeadline()); }

  ssize_t read(char* ptr, size_t size) override {
    std::string& ahead = connection_.readAhead;
    if (connection_.readAheadPos == ahead.size() && size < kReadAheadBytes) {
      // A small read: fill the read-ahead buffer with one call instead.
      ahead.resize(kReadAheadBytes);
      const ssize_t got = readSome(ahead.data(), ahead.size());
      ahead.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
      connection_.readAheadPos = 0;
      if (got <= 0) return got;
    }
    if (connection_.readAheadPos < ahead.size()) {
      const std::size_t n = std::min(size, ahead.size() - connection_.readAheadPos);
      std::memcpy(ptr, ahead.data() + connection_.readAheadPos, n);
      connection_.readAheadPos += n;
      return static_cast<ssize_t>(n);
    }
    return readSome(ptr, size);
  }

  ssize_t readSome(char* ptr, size_t size) {
    for (;;) {
      if (connection_.ssl != nullptr) {
        const int n = SSL_read(connection_.ssl, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)));
        if (n > 0) return n;
        const int error = SSL_get_error(connection_.ssl, n);
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        if (!waitAfter(error)) return -1;
      } else {
        const ssize_t n = ::recv(connection_.fd, ptr, size, 0);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(connection_.fd, POLLIN, nextDeadline())) {
          return -1;
        }
      }
    }
  }

  ssize_t write(const char* ptr, size_t size) override {
    for (;;) {
      if (connection_.ssl != nullptr) {
        const int n = SSL_write(connection_.ssl, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)));
        if (n > 0) return n;
        if (!waitAfter(SSL_get_error(connection_.ssl, n))) return -1;
      } else {
        const ssize_t n = ::send(connection_.fd, ptr, size, MSG_NOSIGNAL);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(connection_.fd, POLLOUT, nextDeadline())) {
          return -1;
        }
      }
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = connection_.ip;
    port = connection_.port;
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    port = 0;
    if (::getsockname(connection_.fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      ip = peerAddress(address, port);
    }
  }

  socket_t socket() const override { return connection_.fd; }

 private:
  Clock::time_point nextDeadline() const { return std::min(Clock::now() + ioTimeout_, requestDeadline_); }

  // After a TLS call that did not complete: waits for what it needs; false
  // on an error or a time-out.
  bool waitAfter(int error) const {
    if (error == SSL_ERROR_WANT_READ) return waitFor(connection_.fd, POLLIN, nextDeadline());
    if (error == SSL_ERROR_WANT_WRITE) return waitFor(connection_.fd, POLLOUT, nextDeadline());
    return false;
  }

  ConnectionGate::Connection& connection_;
  const std::chrono::milliseconds ioTimeout_;
  const Clock::time_point requestDeadline_;
};

enum class Head { None, Partial, Complete, Gone };

// How much of a request head has arrived; closes nothing. Over TLS the
// decrypted bytes move into the read-ahead buffer (where the request parser
// reads first): a peek sees only the current TLS record, so a head sent in
// several records would never look complete. Plain sockets are only peeked
// at, which sees every byte the socket holds.
Head headArrived(ConnectionGate::Connection& connection) {
  std::string& ahead = connection.readAhead;
  ahead.erase(0, std::min(connection.readAheadPos, ahead.size()));
  connection.readAheadPos = 0;
  const auto complete = [](std::string_view seen) {
    return seen.find("\r\n\r\n") != std::string_view::npos || seen.size() >= kHeadPeekBytes;
  };
  if (complete(ahead)) return Head::Complete;
  std::array<char, kHeadPeekBytes> buffer;
  if (connection.ssl != nullptr) {
    while (!complete(ahead)) {
      const int n = SSL_read(connection.ssl, buffer.data(), static_cast<int>(kHeadPeekBytes - ahead.size()));
      if (n > 0) {
        ahead.append(buffer.data(), static_cast<std::size_t>(n));
        continue;
      }
      const int error = SSL_get_error(connection.ssl, n);
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return Head::Gone;
      break;
    }
    if (ahead.empty()) return Head::None;
    return complete(ahead) ? Head::Complete : Head::Partial;
  }
  std::copy(ahead.begin(), ahead.end(), buffer.begin());
  const std::size_t room = buffer.size() - ahead.size();
  const ssize_t got = ::recv(connection.fd, buffer.data() + ahead.size(), room, MSG_PEEK);
  if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return Head::Gone;
  const std::string_view seen(buffer.data(), ahead.size() + (got > 0 ? static_cast<std::size_t>(got) : 0));
  if (seen.empty()) return Head::None;
  return complete(seen) ? Head::Complete : Head::Partial;
}

}  // namespace

ConnectionGate::ConnectionGate(int listenSocket, SSL_CTX* tls, GateOptions options, WorkerPool& pool,
                               ServeOne serve)
    : listenSocket_(listenSocket), tls_(tls), options_(options), pool_(pool), serveOne_(std::move(serve)) {
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) {
    ::close(listenSocket_);
    throw std::system_error(errno, std::generic_category(), "eventfd");
  }
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    ::close(wakeFd_);
    ::close(listenSocket_);
    throw;
  }
}

ConnectionGate::~ConnectionGate() {
  stop();
  join();
  ::close(wakeFd_);
}

void ConnectionGate::stop() {
  stopping_.store(true);
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof(one));
}

void ConnectionGate::join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void ConnectionGate::giveBack(std::shared_ptr<Connection> connection) {
  {
    const std::lock_guard<std::mutex> lock(returnedMutex_);
    returned_.push_back(std::move(connection));
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof(one));
}

void ConnectionGate::serve(const std::shared_ptr<Connection>& connection) {
  for (;;) {
    ++connection->served;
    const bool last = connection->served >= options_.maxRequestsPerConnection || stopping_.load();
    GateStream stream(*connection, options_.ioTimeout, Clock::now() + options_.requestTime);
    bool closed = false;
    bool ok = false;
    try {
      ok = serveOne_(stream, last, closed);
    } catch (...) {
      ok = false;
    }
    if (!ok || closed || last || stopping_.load()) {
      return;  // the connection closes when the last share goes
    }
    // A device sends its next request as soon as the response is in: while
    // no other connection waits for a worker, serve that one here at once
    // rather than through the accepting thread.
    const bool buffered = connection->readAheadPos < connection->readAhead.size() ||
                          (connection->ssl != nullptr && SSL_pending(connection->ssl) > 0);
    if (pool_.waiting() > 0 ||
        (!buffered && !waitFor(connection->fd, POLLIN, Clock::now() + kNextRequestWait)) ||
        headArrived(*connection) != Head::Complete || pool_.waiting() > 0) {
      giveBack(connection);
      return;
    }
  }
}

void ConnectionGate::run() {
  std::vector<std::shared_ptr<Connection>> waiting;
  std::vector<pollfd> polled;
  const auto handOver = [this](std::shared_ptr<Connection> connection) {
    pool_.enqueue([this, connection = std::move(connection)] { serve(connection); });
  };
  while (!stopping_.load()) {
    polled.clear();
    polled.push_back({wakeFd_, POLLIN, 0});
    polled.push_back({listenSocket_, POLLIN, 0});
    Clock::time_point next = Clock::now() + std::chrono::seconds(1);
    for (const auto& connection : waiting) {
      next = std::min(next, connection->deadline);
      if (connection->recheckAt) {
        polled.push_back({-1, 0, 0});  // keeps the positions; poll() skips it
        next = std::min(next, *connection->recheckAt);
        continue;
      }
      polled.push_back({connection->fd, static_cast<short>(connection->wantsWrite ? POLLOUT : POLLIN), 0});
    }
    const bool lookNow = std::any_of(waiting.begin(), waiting.end(), [](const auto& c) { return c->lookNow; });
    if (::poll(polled.data(), polled.size(), lookNow ? 0 : remainingMs(next) + 1) < 0 && errno != EINTR) {
      break;
    }
    if (stopping_.load()) break;

    if ((polled[0].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof(count));
      std::vector<std::shared_ptr<Connection>> back;
      {
        const std::lock_guard<std::mutex> lock(returnedMutex_);
        back.swap(returned_);
      }
      for (auto& connection : back) {
        connection->headStarted = false;
        connection->lookNow = true;
        connection->deadline = Clock::now() + options_.keepAliveIdle;
        waiting.push_back(std::move(connection));
      }
    }

    // Connections that have a request head (or are gone) leave the waiting list.
    const Clock::time_point now = Clock::now();
    std::vector<std::shared_ptr<Connection>> still;
    still.reserve(waiting.size());
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      const auto& connection = waiting[i];
      // Connections given back above are not in `polled` yet.
      const short revents = i + 2 < polled.size() && polled[i + 2].fd == connection->fd ? polled[i + 2].revents : 0;
      if (connection->recheckAt && now >= *connection->recheckAt) {
        connection->recheckAt.reset();
        connection->lookNow = true;
      }
      if (revents == 0 && !connection->lookNow) {
        if (now < connection->deadline) still.push_back(connection);
        continue;  // past its deadline: dropped
      }
      connection->lookNow = false;
      if (connection->ssl != nullptr && !connection->handshakeDone) {
        const int result = SSL_do_handshake(connection->ssl);
        if (result != 1) {
          const int error = SSL_get_error(connection->ssl, result);
          if ((error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) && now < connection->deadline) {
            connection->wantsWrite = error == SSL_ERROR_WANT_WRITE;
            still.push_back(connection);
          }
          continue;
        }
        connection->handshakeDone = true;
        connection->wantsWrite = false;
      }
      const Head head = headArrived(*connection);
      if (head == Head::Complete) {
        handOver(connection);
        continue;
      }
      if (head == Head::Gone || now >= connection->deadline) continue;
      if (head == Head::Partial) connection->recheckAt = now + kPartialHeadRecheck;
      if (!connection->headStarted && head == Head::Partial) {
        // A later request has begun: its head gets the head time, not the
        // idle time (a first request's head shares the handshake's time).
        connection->headStarted = true;
        if (connection->served > 0) connection->deadline = now + options_.headTime;
      }
      still.push_back(connection);
    }
    waiting.swap(still);

    if ((polled[1].revents & POLLIN) != 0) {
      for (;;) {
        sockaddr_storage address{};
        socklen_t length = sizeof(address);
        const int fd = ::accept4(listenSocket_, reinterpret_cast<sockaddr*>(&address), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        if (waiting.size() >= options_.maxConnections) {
          ::close(fd);
          continue;
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        int port = 0;
        std::string ip = peerAddress(address, port);
        SSL* ssl = nullptr;
        if (tls_ != nullptr) {
          ssl = SSL_new(tls_);
          if (ssl == nullptr || SSL_set_fd(ssl, fd) != 1) {
            if (ssl != nullptr) SSL_free(ssl);
            ::close(fd);
            continue;
          }
          SSL_set_accept_state(ssl);
        }
        auto connection = std::make_shared<Connection>(fd, ssl, std::move(ip), port);
        connection->deadline = Clock::now() + options_.headTime;
        connection->lookNow = true;
        waiting.push_back(std::move(connection));
      }
    }
  }
  ::close(listenSocket_);
  // The waiting connections close here; those being served close after their request.
}

}  // namespace vandra::transports
