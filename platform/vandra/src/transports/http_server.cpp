// The HTTP(S) streaming server: http_connections.h serves the requests, this
// file turns them into device sessions (connections) with their handlers.

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "transports/http_connections.h"
#include "transports/protocol.h"
#include "transports/server_tls.h"
#include "transports/time_sync.h"
#include "transports/wire_format.h"
#include "zendel/oss/thread_hooks.h"
#include "zendel/oss/zendel_handler.h"
#include "zendel/server/zendel_http_server.h"

namespace zendel::server {
namespace {

using vandra::transports::steadyNowNs;

// A device's batch is a few MiB (one request carries about 4 MiB of messages
// plus at most one more, an image of up to 6 MiB); bodies beyond this are
// refused before they are read.
constexpr std::size_t kDefaultMaxBodyBytes = 32U * 1024U * 1024U;

bool validId(const std::string& id) {
  if (id.empty() || id.size() > vandra::transports::kMaxIdLength) {
    return false;
  }
  return std::all_of(id.begin(), id.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.';
  });
}

std::optional<std::int64_t> parseInt64(const std::string& text) {
  if (text.empty() || text.size() > 20) {
    return std::nullopt;
  }
  std::size_t used = 0;
  try {
    const long long value = std::stoll(text, &used, 10);
    if (used != text.size()) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string makeConnectionId() {
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  char text[48];
  std::snprintf(text, sizeof(text), "conn-%04llx-%012llx", static_cast<unsigned long long>(++counter),
                static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFULL));
  return text;
}

// One streaming session of one device.
class Connection final : public IZendelReturnPath {
 public:
  Connection(std::string sessionId, std::string serial, std::string clientIp, std::uint64_t sequence)
      : sessionId_(std::move(sessionId)),
        serial_(std::move(serial)),
        clientIp_(std::move(clientIp)),
        connectionId_(makeConnectionId()),
        sequence_(sequence),
        connectedAtNs_(steadyNowNs()),
        lastActivityNs_(connectedAtNs_) {}

  const std::string& connectionId() const override { return connectionId_; }
  const std::string& deviceSerial() const override { return serial_; }
  ITimeSync& timeSync() override { return timeSync_; }
  bool isOpen() const override { return open_.load(); }

  const std::string& sessionId() const { return sessionId_; }
  std::uint64_t sequence() const { return sequence_; }
  vandra::transports::TimeSync& clock() { return timeSync_; }

  ConnectionInfo info() const {
    ConnectionInfo out;
    out.device_serial = serial_;
    out.client_ip = clientIp_;
    out.connection_id = connectionId_;
    out.connected_at_ns = connectedAtNs_;
    out.messages_received = messages_.load();
    out.bytes_received = bytes_.load();
    return out;
  }

  void touch() { lastActivityNs_.store(steadyNowNs()); }
  std::int64_t lastActivityNs() const { return lastActivityNs_.load(); }
  void count(std::size_t messages, std::size_t bytes) {
    messages_ += messages;
    bytes_ += bytes;
  }

  // Serialises the factory call and the delivery of this session's batches.
  // Recursive: a factory that stops the server ends this session on the
  // thread that already holds it. Ending a session gives up waiting for it
  // once the application's runtime has exited (see endSession).
  std::recursive_mutex deliveryMutex;
  bool factoryCalled = false;
  std::shared_ptr<IZendelHandler> handler;

  // Marks the connection ended; true for the caller that ended it.
  bool markClosed() { return open_.exchange(false); }

 private:
  std::string sessionId_;
  std::string serial_;
  std::string clientIp_;
  std::string connectionId_;
  std::uint64_t sequence_;
  std::int64_t connectedAtNs_;
  std::atomic<std::int64_t> lastActivityNs_;
  std::atomic<std::uint64_t> messages_{0};
  std::atomic<std::uint64_t> bytes_{0};
  std::atomic<bool> open_{true};
  vandra::transports::TimeSync timeSync_;
};

}  // namespace

struct ZendelHttpServer::Impl {
  Config config;
  HandlerFactory factory;
  int port = -1;
  std::string startupError;

  std::unique_ptr<vandra::transports::HttpConnections> http;
  std::thread reaper;
  // One joiner at a time (a plain mutex and a flag: a timed mutex's timed
  // lock is invisible to ThreadSanitizer).
  std::mutex joinMutex;
  std::condition_variable joinCv;
  bool joining = false;

  mutable std::mutex sessionsMutex;
  std::unordered_map<std::string, std::shared_ptr<Connection>> sessions;
  std::uint64_t nextSequence = 0;

  std::mutex stopMutex;
  std::condition_variable stopCv;
  bool stopping = false;

  // The connections' threads call into this state: they end first.
  ~Impl() {
    http.reset();
    {
      const std::lock_guard<std::mutex> lock(stopMutex);
      stopping = true;
    }
    stopCv.notify_all();
    if (reaper.joinable()) {
      reaper.join();
    }
  }

  void start();
  std::size_t maxBodyBytes() const;
  vandra::transports::Reply handle(vandra::transports::IncomingRequest& request);
  // A device's batch.
  vandra::transports::Reply handleStream(vandra::transports::IncomingRequest& request);
  vandra::transports::Reply handleClose(const vandra::transports::IncomingRequest& request);
  std::shared_ptr<Connection> sessionFor(const std::string& sessionId, const std::string& serial,
                                         const std::string& clientIp, bool& conflict);
  void endSession(const std::shared_ptr<Connection>& connection);
  void endIdleSessions();
  void stop();
  // Waits up to `timeout` for the server's threads, then ends what is left;
  // true once they have ended.
  bool joinThreads(std::chrono::milliseconds timeout);
  // True on one of this server's threads (inside a handler factory).
  bool onWorkerThread() const;
  void notify(const Connection& connection, bool connected) const;
};

namespace {

// A listening TCP socket on address:port (port 0: an ephemeral one, written
// back); -1 when none can be made.
int listenOn(const std::string& address, int& port, bool reuseAddress) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.empty() ? nullptr : address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    return -1;
  }
  int fd = -1;
  for (const addrinfo* candidate = found; candidate != nullptr && fd < 0; candidate = candidate->ai_next) {
    fd = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                  candidate->ai_protocol);
    if (fd < 0) {
      continue;
    }
    // Never SO_REUSEPORT: a second server on a port in use must fail, not share it.
    const int on = reuseAddress ? 1 : 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (::bind(fd, candidate->ai_addr, candidate->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  if (fd >= 0) {
    sockaddr_storage bound{};
    socklen_t length = sizeof(bound);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(bound).sin6_port
                                             : reinterpret_cast<const sockaddr_in&>(bound).sin_port);
  }
  return fd;
}

}  // namespace

void ZendelHttpServer::Impl::notify(const Connection& connection, bool connected) const {
  if (config.on_connection_event) {
    try {
      config.on_connection_event(connection.info(), connected);
    } catch (...) {
    }
  }
}

void ZendelHttpServer::Impl::start() {
  if (config.port < 0 || config.port > 65535) {
    startupError = "port " + std::to_string(config.port) + " lies outside 0..65535";
    return;
  }
  if (config.threads < 1) {
    startupError = "threads must be 1 or more, got " + std::to_string(config.threads);
    return;
  }
  if (config.address.find('\0') != std::string::npos) {
    startupError = "address holds a NUL character";
    return;
  }
  vandra::transports::SslContextPtr tls;
  if (config.use_ssl) {
    vandra::transports::ServerTlsFiles files;
    if (config.certificate) {
      files.cert = config.certificate->cert;
      files.key = config.certificate->key;
      files.keyPassword = config.certificate->key_password;
    }
    files.caRoot = config.ca_root;
    tls = vandra::transports::makeServerTlsContext(files, startupError);
    if (!tls) {
      return;
    }
  }
  port = config.port;
  const int listening = listenOn(config.address, port, config.reuse_address);
  if (listening < 0) {
    startupError = "cannot listen on " + config.address + ":" + std::to_string(config.port);
    port = -1;
    return;
  }
  vandra::transports::ConnectionLimits limits;
  limits.maxBodyBytes = maxBodyBytes();
  // Room for a few of the largest bodies at once, counted as they arrive.
  limits.bodyBudgetBytes = maxBodyBytes() > SIZE_MAX / 4 ? SIZE_MAX : 4 * maxBodyBytes();
  const auto threads = static_cast<std::size_t>(config.threads);
  try {
    http = std::make_unique<vandra::transports::HttpConnections>(
        listening, std::move(tls), limits, threads,
        [this](vandra::transports::IncomingRequest& request) { return handle(request); });
  } catch (const std::exception& error) {  // threads or their I/O contexts refused; the socket is closed
    startupError = "cannot start " + std::to_string(threads) + " worker threads: " + error.what();
    port = -1;
    return;
  }
  try {
    reaper = std::thread([this] {
      std::unique_lock<std::mutex> lock(stopMutex);
      while (!stopping) {
        stopCv.wait_for(lock, std::chrono::milliseconds(200));
        if (stopping) {
          break;
        }
        lock.unlock();
        endIdleSessions();
        lock.lock();
      }
    });
  } catch (const std::system_error& error) {
    http.reset();
    startupError = std::string("cannot start the session thread: ") + error.what();
    port = -1;
  }
}

std::shared_ptr<Connection> ZendelHttpServer::Impl::sessionFor(const std::string& sessionId,
                                                               const std::string& serial,
                                                               const std::string& clientIp, bool& conflict) {
  const std::lock_guard<std::mutex> lock(sessionsMutex);
  auto found = sessions.find(sessionId);
  if (found != sessions.end()) {
    if (found->second->deviceSerial() != serial) {
      conflict = true;
      return nullptr;
    }
    return found->second;
  }
  auto connection = std::make_shared<Connection>(sessionId, serial, clientIp, nextSequence++);
  sessions.emplace(sessionId, connection);
  return connection;
}

std::size_t ZendelHttpServer::Impl::maxBodyBytes() const {
  return config.max_body_bytes > 0 ? static_cast<std::size_t>(config.max_body_bytes) : kDefaultMaxBodyBytes;
}

vandra::transports::Reply ZendelHttpServer::Impl::handle(vandra::transports::IncomingRequest& request) {
  if (request.path == vandra::transports::kClosePath) {
    return handleClose(request);
  }
  return handleStream(request);
}

vandra::transports::Reply ZendelHttpServer::Impl::handleStream(vandra::transports::IncomingRequest& request) {
  using vandra::transports::Reply;
  if (!validId(request.serial) || !validId(request.session)) {
    return Reply{400, "missing or invalid device serial or session header\n"};
  }
  std::optional<std::int64_t> deviceTime;
  if (request.hasDeviceTime) {
    deviceTime = parseInt64(request.deviceTime);
    if (!deviceTime) {
      return Reply{400, "invalid device time header\n"};
    }
  }
  const auto body = std::make_shared<const vandra::transports::BodyBytes>(std::move(request.body));
  // The whole batch is checked before any of it is delivered.
  const auto frames = vandra::transports::countFrames(body->data(), body->size());
  if (!frames) {
    return Reply{400, "malformed message batch\n"};
  }
  const std::int64_t arrival = steadyNowNs();
  {
    const std::lock_guard<std::mutex> lock(stopMutex);
    if (stopping) {
      return Reply{503, ""};
    }
  }
  bool conflict = false;
  auto connection = sessionFor(request.session, request.serial, request.remoteAddress, conflict);
  if (!connection) {
    return Reply{409, "session belongs to another device\n"};
  }
  Reply answer;
  {
    const std::lock_guard<std::recursive_mutex> delivery(connection->deliveryMutex);
    answer = [&]() -> Reply {
      if (!connection->isOpen()) {
        // Ended while this request waited; the device opens a new session.
        return Reply{410, ""};
      }
      connection->touch();
      if (deviceTime) {
        connection->clock().report(arrival, *deviceTime);
      }
      if (!connection->factoryCalled) {
        connection->factoryCalled = true;
        notify(*connection, true);
        try {
          connection->handler = factory ? factory(*connection) : nullptr;
        } catch (const abi::__forced_unwind&) {
          throw;  // the thread is being ended (a language runtime exiting): let it end
        } catch (...) {
          connection->handler = nullptr;
        }
        if (!connection->isOpen()) {
          // The session ended while its factory ran (the server was stopped,
          // from the factory or elsewhere): the handler it returned is told
          // at once and gets no data.
          const auto handler = std::move(connection->handler);
          if (handler) {
            handler->onConnectionClosed();
          }
          return Reply{410, ""};
        }
      }
      if (!connection->handler) {
        return Reply{503, "no handler for this connection\n"};
      }
      // A session ended meanwhile (stop() does not wait) gets no more messages.
      for (std::size_t offset = 0; offset < body->size() && connection->isOpen();) {
        zendel::SharedMessage message = vandra::transports::takeFrameShared(body, body->data(), offset);
        message.arrivalTimestampNs = arrival;
        connection->handler->onMessage(message);
      }
      connection->count(*frames, body->size());
      connection->touch();
      return Reply{204, ""};
    }();
  }
  // The session ended while this request was handled (stop() does not wait
  // for a factory or a delivery): its handler is told now that they returned.
  if (!connection->isOpen()) {
    std::shared_ptr<IZendelHandler> handler;
    {
      const std::lock_guard<std::recursive_mutex> delivery(connection->deliveryMutex);
      handler = std::move(connection->handler);
    }
    if (handler) {
      handler->onConnectionClosed();
    }
  }
  return answer;
}

vandra::transports::Reply ZendelHttpServer::Impl::handleClose(const vandra::transports::IncomingRequest& request) {
  if (!validId(request.session)) {
    return {400, ""};
  }
  std::shared_ptr<Connection> connection;
  {
    const std::lock_guard<std::mutex> lock(sessionsMutex);
    auto found = sessions.find(request.session);
    if (found != sessions.end()) {
      connection = found->second;
    }
  }
  if (!connection) {
    return {404, ""};
  }
  endSession(connection);
  return {204, ""};
}

void ZendelHttpServer::Impl::endSession(const std::shared_ptr<Connection>& connection) {
  {
    const std::lock_guard<std::mutex> lock(sessionsMutex);
    auto found = sessions.find(connection->sessionId());
    if (found != sessions.end() && found->second == connection) {
      sessions.erase(found);
    }
  }
  if (!connection->markClosed()) {
    return;
  }
  std::shared_ptr<IZendelHandler> handler;
  {
    // A request of this session still being handled on another thread (its
    // factory or a delivery) is not waited for: it tells the handler itself
    // once it returns.
    const std::unique_lock<std::recursive_mutex> delivery(connection->deliveryMutex, std::try_to_lock);
    if (delivery.owns_lock()) {
      handler = std::move(connection->handler);
    }
  }
  if (handler) {
    handler->onConnectionClosed();
  }
  notify(*connection, false);
}

void ZendelHttpServer::Impl::endIdleSessions() {
  if (config.idle_timeout_sec <= 0) {
    return;  // sessions end only when the device closes them or the server stops
  }
  const std::int64_t limit = static_cast<std::int64_t>(config.idle_timeout_sec) * 1'000'000'000LL;
  const std::int64_t now = steadyNowNs();
  std::vector<std::shared_ptr<Connection>> idle;
  {
    const std::lock_guard<std::mutex> lock(sessionsMutex);
    for (const auto& entry : sessions) {
      if (now - entry.second->lastActivityNs() > limit) {
        idle.push_back(entry.second);
      }
    }
  }
  for (const auto& connection : idle) {
    endSession(connection);
  }
}

void ZendelHttpServer::Impl::stop() {
  {
    const std::lock_guard<std::mutex> lock(stopMutex);
    stopping = true;
  }
  stopCv.notify_all();
  if (http) {
    http->stop();
  }
  std::vector<std::shared_ptr<Connection>> open;
  {
    const std::lock_guard<std::mutex> lock(sessionsMutex);
    for (const auto& entry : sessions) {
      open.push_back(entry.second);
    }
  }
  for (const auto& connection : open) {
    endSession(connection);
  }
}

ZendelHttpServer::ZendelHttpServer(const Config& config, HandlerFactory factory) : impl_(std::make_shared<Impl>()) {
  impl_->config = config;
  impl_->factory = std::move(factory);
  impl_->start();
  if (!impl_->startupError.empty()) {
    std::fprintf(stderr, "[ZendelHttpServer] %s\n", impl_->startupError.c_str());
    std::fflush(stderr);
  }
}

ZendelHttpServer::~ZendelHttpServer() {
  if (zendel::oss::onCallbackThread()) {
    // Released on a callback thread of the library (its own handler factory,
    // or any other callback): the workers cannot be joined from there, so a
    // helper joins them (and frees the server's state, the
    // running factory included) once this request has returned.
    impl_->stop();
    std::thread([impl = impl_] { impl->joinThreads(std::chrono::milliseconds::max()); }).detach();
    return;
  }
  stop();
  join();
}

void ZendelHttpServer::stop() { impl_->stop(); }

void ZendelHttpServer::join() { joinFor(std::chrono::milliseconds::max()); }

bool ZendelHttpServer::joinFor(std::chrono::milliseconds timeout) {
  if (zendel::oss::onCallbackThread()) {
    // On a callback thread (this server's handler factory, or any other
    // callback) waiting could wait for this very request, or for a thread
    // that waits for it: stopping is all that can be done.
    impl_->stop();
    return true;
  }
  return impl_->joinThreads(timeout);
}

bool ZendelHttpServer::Impl::onWorkerThread() const { return http && http->onOwnThread(); }

bool ZendelHttpServer::Impl::joinThreads(std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const bool forever = timeout == std::chrono::milliseconds::max();
  const auto deadline = forever ? Clock::time_point::max() : Clock::now() + timeout;
  const auto left = [&] {
    return forever ? timeout
                   : std::max(std::chrono::milliseconds(0),
                              std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  };
  {
    std::unique_lock<std::mutex> lock(joinMutex);
    if (forever) {
      joinCv.wait(lock, [this] { return !joining; });
    } else if (!joinCv.wait_until(lock, deadline, [this] { return !joining; })) {
      return false;
    }
    joining = true;
  }
  struct Done {
    Impl& impl;
    ~Done() {
      {
        const std::lock_guard<std::mutex> lock(impl.joinMutex);
        impl.joining = false;
      }
      impl.joinCv.notify_all();
    }
  } done{*this};
  {
    std::unique_lock<std::mutex> stopLock(stopMutex);
    if (forever) {
      stopCv.wait(stopLock, [this] { return stopping; });
    } else if (!stopCv.wait_until(stopLock, deadline, [this] { return stopping; })) {
      return false;
    }
  }
  // The I/O threads end once every connection is closed and the request
  // being handled, if any, has returned.
  if (http && !http->joinFor(left())) {
    return false;
  }
  if (reaper.joinable()) {
    reaper.join();
  }
  // Sessions that raced with stop() are ended now that no request runs.
  stop();
  return true;
}

std::vector<ConnectionInfo> ZendelHttpServer::connections() const {
  std::vector<std::shared_ptr<Connection>> live;
  {
    const std::lock_guard<std::mutex> lock(impl_->sessionsMutex);
    for (const auto& entry : impl_->sessions) {
      live.push_back(entry.second);
    }
  }
  std::sort(live.begin(), live.end(),
            [](const auto& a, const auto& b) { return a->sequence() < b->sequence(); });
  std::vector<ConnectionInfo> out;
  out.reserve(live.size());
  for (const auto& connection : live) {
    out.push_back(connection->info());
  }
  return out;
}

int ZendelHttpServer::boundPort() const { return impl_->port; }

bool ZendelHttpServer::isServing() const { return impl_->http != nullptr && impl_->http->running(); }

std::string ZendelHttpServer::startupError() const { return impl_->startupError; }

}  // namespace zendel::server
