#include "transports/connection_gate.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "transports/request_framing.h"

namespace vandra::transports {

using Clock = std::chrono::steady_clock;

// OpenSSL tells why a call did not complete through the calling thread's
// error queue, which SSL_get_error reads first: an entry left there by an
// earlier call, on any connection the same thread served, would turn a plain
// "wants to read" into a failure and drop a healthy connection. Every TLS call
// here therefore starts with an empty queue (ERR_clear_error).

namespace {

// Bytes looked at for the end of a request head; a head that does not end
// within them goes to a worker, whose request parser refuses it. Every
// connection may hold this much outside the shared body budget.
constexpr std::size_t kHeadBytes = 16 * 1024;
constexpr std::size_t kReadAheadBytes = 4096;
// The most read from a socket into a buffer in one call.
constexpr std::size_t kReadPiece = 64 * 1024;
// A chunked body's framing (sizes, line ends, trailer) on top of its data; a
// chunked or unframed body buffered beyond the body limit and this goes to a
// worker as it is, which refuses it.
constexpr std::size_t kFramingSlack = 64 * 1024;
// How long a worker that has served a request waits for the same
// connection's next one, when no other connection waits for a worker.
constexpr auto kNextRequestWait = std::chrono::milliseconds(2);
// How often a connection waiting for room in the body budget is looked at
// again (it is not polled meanwhile: its unread bytes would wake the poll).
constexpr auto kBudgetRecheck = std::chrono::milliseconds(20);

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

// The bytes of request bodies buffered by all connections together.
struct ConnectionGate::Budget {
  explicit Budget(std::size_t limitIn) : limit(limitIn) {}

  // Takes `bytes` if they fit; false (and nothing taken) otherwise.
  bool take(std::size_t bytes) {
    std::size_t current = used.load();
    do {
      if (bytes > limit || current > limit - bytes) return false;
    } while (!used.compare_exchange_weak(current, current + bytes));
    return true;
  }
  void force(std::size_t bytes) { used += bytes; }
  void give(std::size_t bytes) { used -= bytes; }

  const std::size_t limit;
  std::atomic<std::size_t> used{0};
};


struct ConnectionGate::Connection {
  Connection(int fdIn, SSL* sslIn, std::string ipIn, int portIn, std::shared_ptr<Budget> budgetIn)
      : fd(fdIn), ssl(sslIn), ip(std::move(ipIn)), port(portIn), budget(std::move(budgetIn)) {}
  ~Connection() {
    if (ssl != nullptr) {
      if (handshakeDone) {
        ERR_clear_error();
        SSL_shutdown(ssl);  // one try; the socket does not block
      }
      ERR_clear_error();  // nothing of this connection is left for the thread's next call
      SSL_free(ssl);
    }
    // The response goes out before the close, even with request bytes unread.
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    budget->give(charged);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const int fd;
  SSL* const ssl;
  const std::string ip;
  const int port;
  const std::shared_ptr<Budget> budget;
  bool handshakeDone = false;
  // Poll for writing (a TLS call that wants to write).
  bool wantsWrite = false;
  // Look at the connection at once (data may already sit in the TLS buffer).
  bool lookNow = false;
  // Waiting for room in the body budget: not polled, looked at again then.
  std::optional<Clock::time_point> recheckAt;
  Clock::time_point deadline;
  std::size_t served = 0;
  // Bytes read from the socket and not yet handed to the request parser
  // (which reads them first): the request being gathered, and over TLS or
  // for a parser reading its head byte by byte, what follows it.
  std::string readAhead;
  std::size_t readAheadPos = 0;
  // The share of the body budget that readAhead's capacity holds.
  std::size_t charged = 0;

  // The request being gathered in readAhead (from its start).
  enum class Phase { Idle, Head, Body };
  Phase phase = Phase::Idle;
  RequestFraming::Body body = RequestFraming::Body::None;
  std::size_t headEnd = 0;
  // A Content-Length body: where the request ends.
  std::size_t requestEnd = 0;
  ChunkScan chunks;
  // Handed to a worker before the whole request arrived (to be refused).
  bool early = false;
  // The client waits for an interim response before it sends the body.
  bool expectsContinue = false;

  void nextRequest() {
    phase = Phase::Idle;
    body = RequestFraming::Body::None;
    headEnd = requestEnd = 0;
    early = expectsContinue = false;
  }
};

namespace {

using Connection = ConnectionGate::Connection;

// The budget share of a buffer of this capacity: each connection holds one
// request head outside the budget.
std::size_t chargeFor(std::size_t capacity) { return capacity > kHeadBytes ? capacity - kHeadBytes : 0; }

// Brings the connection's budget share in line with its buffer's capacity.
void settle(Connection& connection) {
  const std::size_t due = chargeFor(connection.readAhead.capacity());
  if (due > connection.charged) {
    connection.budget->force(due - connection.charged);
  } else {
    connection.budget->give(connection.charged - due);
  }
  connection.charged = due;
}

// Gives the buffer room for `capacity` bytes, taking the share from the
// budget; false, and nothing changed, when the budget has no room.
bool makeRoom(Connection& connection, std::size_t capacity) {
  if (capacity <= connection.readAhead.capacity()) return true;
  const std::size_t due = chargeFor(capacity);
  if (due > connection.charged) {
    if (!connection.budget->take(due - connection.charged)) return false;
    connection.charged = due;
  }
  connection.readAhead.reserve(capacity);
  settle(connection);
  return true;
}

// Frees a large buffer whose bytes the request parser has all read.
void releaseIfRead(Connection& connection) {
  if (connection.readAheadPos >= connection.readAhead.size() && connection.readAhead.capacity() > kHeadBytes) {
    std::string().swap(connection.readAhead);
    connection.readAheadPos = 0;
    settle(connection);
  }
}

// Drops the bytes the request parser has read, so that the next request
// starts the buffer; a large buffer goes when what is left fits a small one.
void compact(Connection& connection) {
  std::string& ahead = connection.readAhead;
  const std::size_t read = std::min(connection.readAheadPos, ahead.size());
  connection.readAheadPos = 0;
  if (ahead.capacity() > kHeadBytes && ahead.size() - read <= kHeadBytes) {
    std::string kept;
    kept.reserve(kHeadBytes);
    kept.append(ahead, read, std::string::npos);
    ahead.swap(kept);
    settle(connection);
  } else if (read > 0) {
    ahead.erase(0, read);
  }
}

enum class Got { Data, Wait, End, Failed };

// Appends what the socket holds, at most `most` bytes, to the buffer (read
// first into the stack, so that a connection sending nothing holds nothing).
Got readMore(Connection& connection, std::size_t most) {
  std::array<char, kReadPiece> piece;
  const std::size_t room = std::min(most, piece.size());
  char* const into = piece.data();
  Got result = Got::Failed;
  std::size_t got = 0;
  if (connection.ssl != nullptr) {
    ERR_clear_error();
    const int n = SSL_read(connection.ssl, into, static_cast<int>(room));
    if (n > 0) {
      got = static_cast<std::size_t>(n);
      result = Got::Data;
    } else {
      const int error = SSL_get_error(connection.ssl, n);
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        connection.wantsWrite = error == SSL_ERROR_WANT_WRITE;
        result = Got::Wait;
      } else if (error == SSL_ERROR_ZERO_RETURN) {
        result = Got::End;
      }
    }
  } else {
    for (;;) {
      const ssize_t n = ::recv(connection.fd, into, room, 0);
      if (n > 0) {
        got = static_cast<std::size_t>(n);
        result = Got::Data;
      } else if (n == 0) {
        result = Got::End;
      } else if (errno == EINTR) {
        continue;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        result = Got::Wait;
      }
      break;
    }
  }
  if (got == 0) return result;
  std::string& ahead = connection.readAhead;
  if (ahead.size() + got > ahead.capacity()) {
    // Only a head grows here (a body's room is made first): up to its size.
    ahead.reserve(std::max(ahead.size() + got, std::min(2 * ahead.capacity(), kHeadBytes)));
  }
  ahead.append(into, got);
  if (result == Got::Data) connection.wantsWrite = false;
  settle(connection);
  return result;
}

}  // namespace

namespace {

// One request's reads and writes on a connection, for the request parser.
class GateStream final : public httplib::Stream {
 public:
  // `waitForInput` false: reads take only the bytes already there (a
  // request that goes to a worker before it has arrived whole).
  GateStream(ConnectionGate::Connection& connection, std::chrono::milliseconds ioTimeout,
             Clock::time_point requestDeadline, bool waitForInput)
      : connection_(connection),
        ioTimeout_(ioTimeout),
        requestDeadline_(requestDeadline),
        waitForInput_(waitForInput) {}

  bool is_readable() const override {
    if (connection_.readAheadPos < connection_.readAhead.size()) return true;
    if (connection_.ssl != nullptr && SSL_pending(connection_.ssl) > 0) return true;
    return waitFor(connection_.fd, POLLIN, readDeadline());
  }

  bool is_writable() const override { return waitFor(connection_.fd, POLLOUT, nextDeadline()); }

  ssize_t read(char* ptr, size_t size) override {
    releaseIfRead(connection_);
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
        ERR_clear_error();
        const int n = SSL_read(connection_.ssl, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)));
        if (n > 0) return n;
        const int error = SSL_get_error(connection_.ssl, n);
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        if (!waitAfter(error, readDeadline())) return -1;
      } else {
        const ssize_t n = ::recv(connection_.fd, ptr, size, 0);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(connection_.fd, POLLIN, readDeadline())) {
          return -1;
        }
      }
    }
  }

  ssize_t write(const char* ptr, size_t size) override {
    for (;;) {
      if (connection_.ssl != nullptr) {
        ERR_clear_error();
        const int n = SSL_write(connection_.ssl, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)));
        if (n > 0) return n;
        if (!waitAfter(SSL_get_error(connection_.ssl, n), nextDeadline())) return -1;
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
  Clock::time_point readDeadline() const { return waitForInput_ ? nextDeadline() : Clock::now(); }

  // After a TLS call that did not complete: waits for what it needs until
  // the deadline; false on an error or a time-out.
  bool waitAfter(int error, Clock::time_point deadline) const {
    if (error == SSL_ERROR_WANT_READ) return waitFor(connection_.fd, POLLIN, deadline);
    if (error == SSL_ERROR_WANT_WRITE) return waitFor(connection_.fd, POLLOUT, deadline);
    return false;
  }

  ConnectionGate::Connection& connection_;
  const std::chrono::milliseconds ioTimeout_;
  const Clock::time_point requestDeadline_;
  const bool waitForInput_;
};

enum class Arrival {
  Nothing,  // no byte of a request yet
  Partial,  // part of a request; more may come
  NoRoom,   // part of a request; its body waits for room in the budget
  Whole,    // the whole request is buffered
  Early,    // to go to a worker as it is, which refuses it
  Gone      // closed or failed
};

// What body follows the request head readAhead[0, headEnd) (see
// framingOf). Early for a Content-Length that is unreadable or over the limit.
Arrival classify(Connection& connection, const GateOptions& options) {
  using Body = RequestFraming::Body;
  const RequestFraming framing = framingOf({connection.readAhead.data(), connection.headEnd});
  connection.body = framing.body;
  connection.expectsContinue = framing.expectsContinue;
  switch (framing.body) {
    case Body::None:
      return Arrival::Whole;
    case Body::Chunked:
      connection.chunks.start(connection.headEnd);
      return Arrival::Partial;
    case Body::UntilClose:
      return Arrival::Partial;
    case Body::Length:
      if (framing.length > options.maxBodyBytes) return Arrival::Early;
      connection.requestEnd = connection.headEnd + static_cast<std::size_t>(framing.length);
      return Arrival::Partial;
    case Body::Invalid:
      break;
  }
  return Arrival::Early;
}

// Tells a client that waits for it before sending its body to go on (the
// request parser, seeing the same head, says so once more: a client takes
// any number of such interim responses). False when it cannot be written.
bool sendContinue(Connection& connection) {
  constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  if (connection.ssl != nullptr) {
    ERR_clear_error();
    return SSL_write(connection.ssl, kContinue.data(), static_cast<int>(kContinue.size())) ==
           static_cast<int>(kContinue.size());
  }
  return ::send(connection.fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(kContinue.size());
}

// Reads what the socket holds of the connection's request into its buffer
// and tells how far the request has come. Sets the request's deadlines: a
// later request's head has the head time from its first byte, a body the
// request time from the end of its head.
Arrival gather(Connection& connection, const GateOptions& options, Clock::time_point now) {
  using Phase = Connection::Phase;
  using Body = RequestFraming::Body;
  std::string& ahead = connection.readAhead;
  if (connection.phase == Phase::Idle) compact(connection);
  for (;;) {
    if (connection.phase == Phase::Idle && !ahead.empty()) {
      connection.phase = Phase::Head;
      if (connection.served > 0) connection.deadline = now + options.headTime;
    }
    if (connection.phase != Phase::Body) {
      const std::size_t end = ahead.find("\r\n\r\n");
      if (end != std::string::npos) {
        connection.headEnd = end + 4;
        connection.phase = Phase::Body;
        if (classify(connection, options) == Arrival::Early) {
          connection.early = true;
          return Arrival::Early;
        }
        connection.deadline = now + options.requestTime;
        const bool bodyDue = connection.body != Body::None &&
                             (connection.body != Body::Length || ahead.size() < connection.requestEnd);
        if (bodyDue && connection.expectsContinue && !sendContinue(connection)) return Arrival::Gone;
        continue;
      }
      if (ahead.size() >= kHeadBytes) {
        connection.early = true;
        return Arrival::Early;
      }
      const Got got = readMore(connection, kHeadBytes - ahead.size());
      if (got == Got::Wait) return ahead.empty() ? Arrival::Nothing : Arrival::Partial;
      if (got != Got::Data) return Arrival::Gone;
      continue;
    }
    const std::size_t size = ahead.size();
    Got got = Got::Failed;
    if (connection.body == Body::None) return Arrival::Whole;
    if (connection.body == Body::Length) {
      if (size >= connection.requestEnd) return Arrival::Whole;
      if (!makeRoom(connection, connection.requestEnd)) return Arrival::NoRoom;
      got = readMore(connection, connection.requestEnd - size);
    } else {
      if (connection.body == Body::Chunked) {
        const ChunkScan::Result result = connection.chunks.scan(ahead);
        if (result == ChunkScan::Result::Done) return Arrival::Whole;
        if (result == ChunkScan::Result::Malformed) {
          connection.early = true;
          return Arrival::Early;
        }
      }
      // Past the body limit and its framing, the parser refuses the body
      // from the bytes already here.
      const std::size_t most = connection.headEnd + options.maxBodyBytes + kFramingSlack;
      if (size >= most) {
        connection.early = true;
        return Arrival::Early;
      }
      if (size == ahead.capacity() &&
          !makeRoom(connection, std::min(most, std::max(size + kReadPiece, 2 * ahead.capacity())))) {
        return Arrival::NoRoom;
      }
      got = readMore(connection, std::min(ahead.capacity(), most) - size);
      if (got == Got::End && connection.body == Body::UntilClose) return Arrival::Whole;
    }
    if (got == Got::Wait) return Arrival::Partial;
    if (got != Got::Data) return Arrival::Gone;  // a body cut short is dropped
  }
}

}  // namespace

ConnectionGate::ConnectionGate(int listenSocket, SSL_CTX* tls, GateOptions options, WorkerPool& pool,
                               ServeOne serve)
    : listenSocket_(listenSocket),
      tls_(tls),
      options_(options),
      pool_(pool),
      serveOne_(std::move(serve)),
      budget_(std::make_shared<Budget>(
          std::max(options.maxBufferedBytes, options.maxBodyBytes + kHeadBytes + kFramingSlack))) {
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
    GateStream stream(*connection, options_.ioTimeout, Clock::now() + options_.requestTime, !connection->early);
    bool closed = false;
    bool ok = false;
    try {
      ok = serveOne_(stream, last, closed);
    } catch (...) {
      ok = false;
    }
    if (!ok || closed || last || stopping_.load() || connection->early) {
      return;  // the connection closes when the last share goes
    }
    connection->nextRequest();
    releaseIfRead(*connection);
    // A device sends its next request as soon as the response is in: while
    // no other connection waits for a worker, serve that one here at once
    // rather than through the accepting thread, once it has arrived whole.
    const bool buffered = connection->readAheadPos < connection->readAhead.size() ||
                          (connection->ssl != nullptr && SSL_pending(connection->ssl) > 0);
    if (pool_.waiting() > 0 || (!buffered && !waitFor(connection->fd, POLLIN, Clock::now() + kNextRequestWait))) {
      giveBack(connection);
      return;
    }
    const Arrival arrival = gather(*connection, options_, Clock::now());
    if (arrival == Arrival::Gone) return;
    if ((arrival != Arrival::Whole && arrival != Arrival::Early) || pool_.waiting() > 0) {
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
        connection->lookNow = true;
        // A request begun in the worker keeps the deadline it set.
        if (connection->phase == Connection::Phase::Idle) {
          connection->deadline = Clock::now() + options_.keepAliveIdle;
        }
        waiting.push_back(std::move(connection));
      }
    }

    // Connections whose request has arrived (or that are gone) leave the waiting list.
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
        ERR_clear_error();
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
      const Arrival arrival = gather(*connection, options_, now);
      if (arrival == Arrival::Whole || arrival == Arrival::Early) {
        handOver(connection);
        continue;
      }
      if (arrival == Arrival::Gone || now >= connection->deadline) continue;
      if (arrival == Arrival::NoRoom) connection->recheckAt = now + kBudgetRecheck;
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
        auto connection = std::make_shared<Connection>(fd, ssl, std::move(ip), port, budget_);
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
