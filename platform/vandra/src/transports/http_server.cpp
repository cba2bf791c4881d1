// The HTTP(S) streaming server: cpp-httplib serves the requests, this file
// turns them into device sessions (connections) with their handlers.

#include <httplib.h>
#include <netdb.h>
#include <openssl/ssl.h>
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

#include "transports/connection_gate.h"
#include "transports/protocol.h"
#include "transports/time_sync.h"
#include "transports/wire_format.h"
#include "transports/worker_pool.h"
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

// The request parser and router of cpp-httplib, fed one request at a time by
// the connection gate instead of by a listening loop of its own.
class RequestParser final : public httplib::Server {
 public:
  bool serveOne(httplib::Stream& stream, bool closeAfter, bool& closed) {
    return process_request(stream, closeAfter, closed, [](httplib::Request&) {});
  }
};

struct TlsContextDeleter {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using TlsContext = std::unique_ptr<SSL_CTX, TlsContextDeleter>;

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
  std::unique_ptr<RequestParser> http;
  TlsContext tls;
  int port = -1;
  std::string startupError;

  // The gate hands connections to the pool's workers; it is destroyed after
  // the pool (members go in reverse order), whose workers give connections
  // back to it.
  std::unique_ptr<vandra::transports::ConnectionGate> gate;
  std::unique_ptr<vandra::transports::WorkerPool> pool;
  std::thread reaper;
  std::mutex joinMutex;

  mutable std::mutex sessionsMutex;
  std::unordered_map<std::string, std::shared_ptr<Connection>> sessions;
  std::uint64_t nextSequence = 0;

  std::mutex stopMutex;
  std::condition_variable stopCv;
  bool stopping = false;

  void start();
  std::size_t maxBodyBytes() const;
  // A device's batch; `reader` reads the body (nullptr: the body is empty).
  void handleStream(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader);
  void handleClose(const httplib::Request& req, httplib::Response& res);
  std::shared_ptr<Connection> sessionFor(const std::string& sessionId, const std::string& serial,
                                         const std::string& clientIp, bool& conflict);
  void endSession(const std::shared_ptr<Connection>& connection);
  void endIdleSessions();
  void stop();
  // Waits for the gate, the workers and the reaper, then ends what is left.
  void joinThreads();
  void notify(const Connection& connection, bool connected) const;
};

namespace {

TlsContext makeTlsContext(const ZendelHttpServer::Config& config, std::string& error) {
  if (!config.certificate || config.certificate->cert.empty() || config.certificate->key.empty()) {
    error = "use_ssl is set but no certificate and key are configured";
    return nullptr;
  }
  const std::string cert = config.certificate->cert.string();
  const std::string key = config.certificate->key.string();
  const std::string caRoot = config.ca_root.string();
  std::string password = config.certificate->key_password.string();
  TlsContext context(SSL_CTX_new(TLS_server_method()));
  if (!context) {
    error = "cannot set up TLS";
    return nullptr;
  }
  SSL_CTX* const ctx = context.get();
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
  if (!password.empty()) {
    SSL_CTX_set_default_passwd_cb_userdata(ctx, password.data());
  }
  if (SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1) {
    error = "cannot load server certificate " + cert;
    return nullptr;
  }
  if (SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
    error = "cannot load server key " + key + " (wrong file or key password)";
    return nullptr;
  }
  SSL_CTX_set_default_passwd_cb_userdata(ctx, nullptr);
  if (!caRoot.empty()) {
    if (SSL_CTX_load_verify_locations(ctx, caRoot.c_str(), nullptr) != 1) {
      error = "cannot load CA root " + caRoot;
      return nullptr;
    }
    // Mutual TLS: every client must present a certificate that chains to
    // the CA root; one without is refused during the handshake.
    STACK_OF(X509_NAME)* const names = SSL_load_client_CA_file(caRoot.c_str());
    if (names != nullptr) {
      SSL_CTX_set_client_CA_list(ctx, names);
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  return context;
}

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
  if (config.use_ssl) {
    tls = makeTlsContext(config, startupError);
    if (!tls) {
      return;
    }
  }
  http = std::make_unique<RequestParser>();
  http->set_payload_max_length(maxBodyBytes());
  // Bodies are read by the handler itself, into one buffer that the messages
  // then share; a request without a body comes through the plain handler.
  http->Post(vandra::transports::kStreamPath,
             [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
               handleStream(req, res, &reader);
             });
  http->Post(vandra::transports::kStreamPath,
             [this](const httplib::Request& req, httplib::Response& res) { handleStream(req, res, nullptr); });
  http->Post(vandra::transports::kClosePath,
             [this](const httplib::Request& req, httplib::Response& res) { handleClose(req, res); });
  http->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
  });

  const std::size_t workers = static_cast<std::size_t>(std::max(1, config.threads));
  try {
    pool = std::make_unique<vandra::transports::WorkerPool>(workers);
  } catch (const std::system_error& error) {
    startupError = "cannot start " + std::to_string(workers) + " worker threads: " + error.what();
    return;
  }
  port = config.port;
  const int listening = listenOn(config.address, port, config.reuse_address);
  if (listening < 0) {
    startupError = "cannot listen on " + config.address + ":" + std::to_string(config.port);
    port = -1;
    return;
  }
  vandra::transports::GateOptions options;
  // A client stalling inside a request holds its worker at most this long per read.
  options.ioTimeout = std::chrono::seconds(config.idle_timeout_sec > 0 ? std::min(config.idle_timeout_sec, 5) : 5);
  // Requests reach a worker once whole; the bodies waiting for that share
  // room for a few of the largest.
  options.maxBodyBytes = maxBodyBytes();
  options.maxBufferedBytes = maxBodyBytes() > SIZE_MAX / 4 ? SIZE_MAX : 4 * maxBodyBytes();
  try {
    gate = std::make_unique<vandra::transports::ConnectionGate>(
        listening, tls.get(), options, *pool, [this](httplib::Stream& stream, bool closeAfter, bool& closed) {
          return http->serveOne(stream, closeAfter, closed);
        });
  } catch (const std::system_error& error) {
    startupError = std::string("cannot start the connection thread: ") + error.what();
    port = -1;
    return;
  }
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

namespace {

void refuseOversizedBody(httplib::Response& res, std::size_t limit) {
  res.status = 413;
  // The unread rest of the body must not be taken for the next request.
  res.set_header("Connection", "close");
  res.set_content("request body larger than " + std::to_string(limit) + " bytes\n", "text/plain");
}

// Reads a request body of at most `limit` bytes; sets the response and
// returns nullptr when it is larger, cut short or unreadable.
std::shared_ptr<const std::string> readBody(const httplib::Request& req, httplib::Response& res,
                                            const httplib::ContentReader& reader, std::size_t limit) {
  std::size_t declared = 0;
  if (req.has_header("Content-Length")) {
    const auto length = parseInt64(req.get_header_value("Content-Length"));
    if (!length || *length < 0) {
      res.status = 400;
      res.set_header("Connection", "close");
      return nullptr;
    }
    if (static_cast<std::uint64_t>(*length) > limit) {
      refuseOversizedBody(res, limit);
      return nullptr;
    }
    declared = static_cast<std::size_t>(*length);
  }
  auto body = std::make_shared<std::string>();
  body->reserve(declared);
  bool oversized = false;
  const bool complete = reader([&](const char* data, std::size_t length) {
    if (length > limit - body->size()) {
      oversized = true;
      return false;
    }
    body->append(data, length);
    return true;
  });
  if (oversized) {
    refuseOversizedBody(res, limit);
    return nullptr;
  }
  if (!complete) {
    res.status = 400;
    res.set_header("Connection", "close");
    return nullptr;
  }
  return body;
}

}  // namespace

void ZendelHttpServer::Impl::handleStream(const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader* reader) {
  const std::string serial = req.get_header_value(vandra::transports::kSerialHeader);
  const std::string sessionId = req.get_header_value(vandra::transports::kSessionHeader);
  if (!validId(serial) || !validId(sessionId)) {
    res.status = 400;
    res.set_content("missing or invalid device serial or session header\n", "text/plain");
    return;
  }
  std::optional<std::int64_t> deviceTime;
  if (req.has_header(vandra::transports::kDeviceTimeHeader)) {
    deviceTime = parseInt64(req.get_header_value(vandra::transports::kDeviceTimeHeader));
    if (!deviceTime) {
      res.status = 400;
      res.set_content("invalid device time header\n", "text/plain");
      return;
    }
  }
  std::shared_ptr<const std::string> body = std::make_shared<const std::string>();
  if (reader != nullptr) {
    body = readBody(req, res, *reader, maxBodyBytes());
    if (!body) {
      return;
    }
  }
  // The whole batch is checked before any of it is delivered.
  const auto frames = vandra::transports::countFrames(body->data(), body->size());
  if (!frames) {
    res.status = 400;
    res.set_content("malformed message batch\n", "text/plain");
    return;
  }
  const std::int64_t arrival = steadyNowNs();
  {
    const std::lock_guard<std::mutex> lock(stopMutex);
    if (stopping) {
      res.status = 503;
      return;
    }
  }
  bool conflict = false;
  auto connection = sessionFor(sessionId, serial, req.remote_addr, conflict);
  if (!connection) {
    res.status = 409;
    res.set_content("session belongs to another device\n", "text/plain");
    return;
  }
  const std::lock_guard<std::recursive_mutex> delivery(connection->deliveryMutex);
  if (!connection->isOpen()) {
    // Ended while this request waited; the device opens a new session.
    res.status = 410;
    return;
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
      // The session ended while its factory ran (the factory stopped the
      // server): the handler it returned is told at once and gets no data.
      const auto handler = std::move(connection->handler);
      if (handler) {
        handler->onConnectionClosed();
      }
      res.status = 410;
      return;
    }
  }
  if (!connection->handler) {
    res.status = 503;
    res.set_content("no handler for this connection\n", "text/plain");
    return;
  }
  for (std::size_t offset = 0; offset < body->size();) {
    zendel::SharedMessage message = vandra::transports::takeFrameShared(body, offset);
    message.arrivalTimestampNs = arrival;
    connection->handler->onMessage(message);
  }
  connection->count(*frames, body->size());
  connection->touch();
  res.status = 204;
}

void ZendelHttpServer::Impl::handleClose(const httplib::Request& req, httplib::Response& res) {
  const std::string sessionId = req.get_header_value(vandra::transports::kSessionHeader);
  if (!validId(sessionId)) {
    res.status = 400;
    return;
  }
  std::shared_ptr<Connection> connection;
  {
    const std::lock_guard<std::mutex> lock(sessionsMutex);
    auto found = sessions.find(sessionId);
    if (found != sessions.end()) {
      connection = found->second;
    }
  }
  if (!connection) {
    res.status = 404;
    return;
  }
  endSession(connection);
  res.status = 204;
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
    // A factory or a delivery of this session may be blocked in the
    // application for ever once its runtime has exited: the wait is then
    // given up, and the worker tells the handler when its factory returns.
    std::unique_lock<std::recursive_mutex> delivery(connection->deliveryMutex, std::try_to_lock);
    while (!delivery.owns_lock()) {
      if (zendel::oss::waitingForCallbacksGivenUp()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      delivery.try_lock();
    }
    handler = std::move(connection->handler);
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
  if (gate) {
    gate->stop();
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
    std::thread([impl = impl_] { impl->joinThreads(); }).detach();
    return;
  }
  stop();
  join();
}

void ZendelHttpServer::stop() { impl_->stop(); }

void ZendelHttpServer::join() {
  if (zendel::oss::onCallbackThread()) {
    // On a callback thread (this server's handler factory, or any other
    // callback) waiting could wait for this very request, or for a thread
    // that waits for it: stopping is all that can be done.
    impl_->stop();
    return;
  }
  impl_->joinThreads();
}

void ZendelHttpServer::Impl::joinThreads() {
  const std::lock_guard<std::mutex> lock(joinMutex);
  if (gate) {
    // The gate's thread ends once stop() was called; wait for that, then
    // for the requests already handed to the workers.
    {
      std::unique_lock<std::mutex> stopLock(stopMutex);
      stopCv.wait(stopLock, [this] { return stopping; });
    }
    gate->join();
    pool->shutdown();
  }
  if (reaper.joinable()) {
    {
      std::unique_lock<std::mutex> stopLock(stopMutex);
      stopCv.wait(stopLock, [this] { return stopping; });
    }
    reaper.join();
  }
  // Sessions that raced with stop() are ended now that no request runs.
  stop();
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

bool ZendelHttpServer::isServing() const { return impl_->gate != nullptr && impl_->gate->running(); }

std::string ZendelHttpServer::startupError() const { return impl_->startupError; }

}  // namespace zendel::server
