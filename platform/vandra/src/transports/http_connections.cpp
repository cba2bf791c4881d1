#include "transports/http_connections.h"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "transports/body_budget.h"
#include "transports/protocol.h"
#include "transports/request_parser.h"
#include "threads/library_thread.h"
#include "zendel/oss/thread_hooks.h"

namespace vandra::transports {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// The first read of a kept-alive connection waiting for its next request:
// room for a whole small request at once.
constexpr std::size_t kFirstRead = 16 * 1024;
// Room in a connection's read buffer beyond a whole head: one body read.
constexpr std::size_t kBodyRead = 64 * 1024;
// A connection waiting for room in the body budget looks again after this.
constexpr std::chrono::milliseconds kBudgetRetry{10};
// After a failed accept (out of descriptors, say), the next one waits this long.
constexpr std::chrono::milliseconds kAcceptRetry{50};
// How often a join looks whether waiting for callbacks was given up.
constexpr std::chrono::milliseconds kGiveUpCheck{50};

thread_local const HttpConnections::State* currentState = nullptr;

class Connection {
 public:
  virtual ~Connection() = default;
  // Closes the connection on its own strand; callable from any thread.
  virtual void close() = 0;
};

std::string pathOf(const std::string& target) { return target.substr(0, target.find('?')); }

bool isParseError(const beast::error_code& error) {
  return error.category() == beast::error_code(http::error::bad_value).category() &&
         error != http::error::end_of_stream && error != http::error::partial_message;
}

std::string responseText(unsigned status, const std::string& text, bool close) {
  const auto reason = http::obsolete_reason(http::int_to_status(status));
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason.data(), reason.size()) + "\r\n";
  if (status != 204 && status / 100 != 1) {
    out += "Content-Length: " + std::to_string(text.size()) + "\r\n";
    if (!text.empty()) {
      out += "Content-Type: text/plain\r\n";
    }
  }
  if (close) {
    out += "Connection: close\r\n";
  }
  out += "\r\n";
  if (status != 204) {
    out += text;
  }
  return out;
}

}  // namespace

struct HttpConnections::State {
  State(const ConnectionLimits& limits, Handler handler)
      : limits(limits), handler(std::move(handler)), budget(limits.bodyBudgetBytes) {}

  ~State() {
    // Connections still queued in the I/O context are destroyed while the
    // rest of this state, which they unregister from, is still there.
    acceptRetry.reset();
    acceptor.reset();
    busy.clear();
    contexts.clear();
    tls.reset();
  }

  void accept();
  void onAccept(const beast::error_code& error, tcp::socket socket);
  void stop();
  void run(std::size_t index);

  void leave(Connection* connection) {
    const std::lock_guard<std::mutex> lock(mutex);
    connections.erase(connection);
  }
  bool isStopping() {
    const std::lock_guard<std::mutex> lock(mutex);
    return stopping;
  }

  const ConnectionLimits limits;
  const Handler handler;
  BodyBudget budget;

  std::mutex mutex;
  bool stopping = false;
  std::unordered_map<Connection*, std::weak_ptr<Connection>> connections;

  std::mutex threadsMutex;
  std::condition_variable threadsEnded;
  std::size_t runningThreads = 0;
  std::vector<std::thread> threads;

  std::unique_ptr<net::ssl::context> tls;
  // One I/O context per thread, each connection on one of them: a request's
  // steps never hop between threads.
  std::vector<std::unique_ptr<net::io_context>> contexts;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> busy;
  std::size_t nextContext = 0;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<net::steady_timer> acceptRetry;
};

namespace {

// One accepted connection, over TLS or not: reads its requests one at a
// time, hands each whole one to the handler and writes the reply. Every step
// runs on the connection's strand.
template <class Stream>
class Session final : public Connection, public std::enable_shared_from_this<Session<Stream>> {
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

 public:
  template <class... Args>
  Session(HttpConnections::State& state, std::string remote, Args&&... args)
      : state_(state),
        stream_(std::forward<Args>(args)...),
        buffer_(state.limits.maxHeadBytes + kBodyRead),
        pause_(stream_.get_executor()),
        remote_(std::move(remote)) {
    parserLimits_.headBytes = state.limits.maxHeadBytes;
    parserLimits_.fields = state.limits.maxHeaderFields;
    parserLimits_.bodyBytes = state.limits.maxBodyBytes;
    parserLimits_.bodyAllowance = state.limits.bodyAllowance;
  }

  ~Session() override { state_.leave(this); }

  void start() {
    lowest().expires_after(state_.limits.headTime);
    if constexpr (kTls) {
      stream_.async_handshake(net::ssl::stream_base::server,
                              [self = this->shared_from_this()](const beast::error_code& error) {
                                if (error) {
                                  self->closeNow();
                                  return;
                                }
                                // The first head has its own time after the handshake.
                                self->lowest().expires_after(self->state_.limits.headTime);
                                self->readHead(true);
                              });
    } else {
      readHead(true);
    }
  }

  net::any_io_executor executor() { return stream_.get_executor(); }

  void close() override {
    net::post(stream_.get_executor(), [self = this->shared_from_this()] { self->closeNow(); });
  }

 private:
  beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

  void readHead(bool first) {
    if (closed_) {
      return;
    }
    parser_.reset();
    parser_.emplace(parserLimits_, state_.budget);
    if (first || buffer_.size() > 0) {
      if (!first) {
        lowest().expires_after(state_.limits.headTime);
      }
      readHeader();
      return;
    }
    // Kept alive: the next request's first bytes within the idle time, then
    // the rest of its head within the head time.
    lowest().expires_after(state_.limits.keepAliveIdle);
    stream_.async_read_some(buffer_.prepare(kFirstRead), [self = this->shared_from_this()](
                                                             const beast::error_code& error, std::size_t bytes) {
      self->buffer_.commit(bytes);
      if (error) {
        self->closeNow();
        return;
      }
      self->lowest().expires_after(self->state_.limits.headTime);
      self->readHeader();
    });
  }

  void readHeader() {
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](const beast::error_code& error, std::size_t) {
                              self->onHead(error);
                            });
  }

  void onHead(const beast::error_code& error) {
    if (error) {
      fail(error);
      return;
    }
    const std::string path = pathOf(parser_->target());
    const bool known = parser_->method() == http::verb::post && (path == kStreamPath || path == kClosePath);
    if (!known) {
      // Its body, if any, is not read: the connection ends after the answer.
      reply(Reply{404, ""}, !parser_->is_done() || !parser_->keep_alive());
      return;
    }
    bodyStart_ = Clock::now();
    checkpoint_ = bodyStart_;
    checkpointBytes_ = 0;
    pausedSince_.reset();
    if (!parser_->content_length_remaining()) {
      // Chunked: body reads of up to kBodyRead through the read buffer, whose
      // room is what one read takes.
      buffer_.reserve(buffer_.size() + kBodyRead);
    }
    if (!parser_->is_done() && parser_->expectsContinue()) {
      out_ = "HTTP/1.1 100 Continue\r\n\r\n";
      lowest().expires_after(state_.limits.writeTime);
      net::async_write(stream_, net::buffer(out_),
                       [self = this->shared_from_this()](const beast::error_code& failed, std::size_t) {
                         if (failed) {
                           self->closeNow();
                           return;
                         }
                         self->readBody();
                       });
      return;
    }
    readBody();
  }

  void readBody() {
    if (closed_) {
      return;
    }
    if (parser_->is_done()) {
      handle();
      return;
    }
    const auto now = Clock::now();
    if (!parser_->mayReadMore()) {
      // Waiting for room in the body budget: the server's doing, not the
      // client's, so it is not held against the rate; too long, and the
      // client is asked to come back later.
      if (!pausedSince_) {
        pausedSince_ = now;
      } else if (now - *pausedSince_ > state_.limits.budgetWait) {
        reply(Reply{503, "server busy\n"}, true);
        return;
      }
      pause_.expires_after(kBudgetRetry);
      pause_.async_wait([self = this->shared_from_this()](const beast::error_code&) { self->readBody(); });
      return;
    }
    if (pausedSince_) {
      bodyStart_ += now - *pausedSince_;
      checkpoint_ += now - *pausedSince_;
      pausedSince_.reset();
    }
    // The minimum rate: after the grace, every rateWindow must bring
    // minBodyRate bytes a second, so a fast start earns no credit for a
    // stall later.
    const std::uint64_t received = parser_->bodyReceived();
    const std::uint64_t windowBytes = state_.limits.minBodyRate * static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(state_.limits.rateWindow).count());
    if (received - checkpointBytes_ >= windowBytes) {
      checkpointBytes_ = received;
      checkpoint_ = now;
    }
    const auto deadline = std::max(bodyStart_ + state_.limits.bodyGrace, checkpoint_ + state_.limits.rateWindow);
    if (now >= deadline) {
      closeNow();  // too slow
      return;
    }
    lowest().expires_at(deadline);
    if (buffer_.size() == 0) {
      if (const auto left = parser_->content_length_remaining(); left && *left > 0) {
        readBodyInPlace(*left);
        return;
      }
    }
    http::async_read_some(stream_, buffer_, *parser_,
                          [self = this->shared_from_this()](const beast::error_code& error, std::size_t) {
                            if (error) {
                              self->fail(error);
                              return;
                            }
                            self->readBody();
                          });
  }

  // The rest of a body of known length is read straight into the request's
  // body, at most up to its end (a pipelined request after it stays unread),
  // and the parser counts the bytes where they landed: no copy through the
  // read buffer.
  void readBodyInPlace(std::uint64_t left) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBodyRead));
    char* const room = parser_->bodyRoom(count);
    stream_.async_read_some(net::buffer(room, count), [self = this->shared_from_this(), room](
                                                          const beast::error_code& error, std::size_t bytes) {
      if (error) {
        self->fail(error);
        return;
      }
      beast::error_code parsed;
      self->parser_->put(net::buffer(room, bytes), parsed);
      if (parsed) {
        self->fail(parsed);
        return;
      }
      self->readBody();
    });
  }

  void handle() {
    IncomingRequest request;
    request.isPost = parser_->method() == http::verb::post;
    request.path = pathOf(parser_->target());
    request.serial = parser_->serial();
    request.session = parser_->session();
    request.hasDeviceTime = parser_->hasDeviceTime();
    request.deviceTime = parser_->deviceTime();
    request.body = parser_->takeBody();
    request.remoteAddress = remote_;
    const bool keepAlive = parser_->keep_alive();
    Reply answer;
    try {
      answer = state_.handler(request);
    } catch (const std::exception&) {
      answer = Reply{500, ""};
    }
    parser_.reset();  // the body's bytes leave the budget
    reply(answer, !keepAlive || state_.isStopping());
  }

  // Answers a request the parser refused, or ends a connection that failed.
  void fail(const beast::error_code& error) {
    if (!closed_ && isParseError(error)) {
      reply(Reply{parser_->refusalStatus(error), ""}, true);
      return;
    }
    closeNow();
  }

  void reply(const Reply& answer, bool close) {
    if (closed_) {
      return;
    }
    out_ = responseText(answer.status, answer.text, close);
    lowest().expires_after(state_.limits.writeTime);
    net::async_write(stream_, net::buffer(out_),
                     [self = this->shared_from_this(), close](const beast::error_code& error, std::size_t) {
                       if (error || close) {
                         self->closeNow();
                         return;
                       }
                       if (self->buffer_.size() == 0) {
                         self->buffer_.shrink_to_fit();  // an idle connection holds no buffer
                       }
                       self->readHead(false);
                     });
  }

  void closeNow() {
    if (closed_) {
      return;
    }
    closed_ = true;
    // The parser stays: a read still queued on the strand ends on it.
    pause_.cancel();
    beast::error_code ignored;
    lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
    lowest().close();
  }

  HttpConnections::State& state_;
  Stream stream_;
  beast::flat_buffer buffer_;
  net::steady_timer pause_;
  const std::string remote_;
  RequestParser::Limits parserLimits_;
  std::optional<RequestParser> parser_;
  Clock::time_point bodyStart_;
  Clock::time_point checkpoint_;
  std::optional<Clock::time_point> pausedSince_;
  std::uint64_t checkpointBytes_ = 0;
  std::string out_;
  bool closed_ = false;
};

}  // namespace

void HttpConnections::State::accept() {
  net::io_context& context = *contexts[nextContext++ % contexts.size()];
  acceptor->async_accept(context.get_executor(), [this](const beast::error_code& error, tcp::socket socket) {
    onAccept(error, std::move(socket));
  });
}

void HttpConnections::State::onAccept(const beast::error_code& error, tcp::socket socket) {
  if (!acceptor->is_open()) {
    return;  // stopped
  }
  if (error) {
    acceptRetry->expires_after(kAcceptRetry);
    acceptRetry->async_wait([this](const beast::error_code& cancelled) {
      if (!cancelled && acceptor->is_open()) {
        accept();
      }
    });
    return;
  }
  beast::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  const auto endpoint = socket.remote_endpoint(ignored);
  std::string remote = ignored ? std::string() : endpoint.address().to_string();
  using TlsSession = Session<beast::ssl_stream<beast::tcp_stream>>;
  using PlainSession = Session<beast::tcp_stream>;
  std::shared_ptr<TlsSession> overTls;
  std::shared_ptr<PlainSession> plain;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (stopping || connections.size() >= limits.maxConnections) {
      socket.close(ignored);
    } else if (tls) {
      overTls = std::make_shared<TlsSession>(*this, std::move(remote), std::move(socket), *tls);
      connections.emplace(overTls.get(), overTls);
    } else {
      plain = std::make_shared<PlainSession>(*this, std::move(remote), std::move(socket));
      connections.emplace(plain.get(), plain);
    }
  }
  // Started on the connection's own thread.
  if (overTls) {
    net::post(overTls->executor(), [overTls] { overTls->start(); });
  } else if (plain) {
    net::post(plain->executor(), [plain] { plain->start(); });
  }
  accept();
}

void HttpConnections::State::stop() {
  std::vector<std::weak_ptr<Connection>> open;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (stopping) {
      return;
    }
    stopping = true;
    for (const auto& entry : connections) {
      open.push_back(entry.second);
    }
  }
  net::post(acceptor->get_executor(), [this] {
    beast::error_code ignored;
    acceptor->close(ignored);
    acceptRetry->cancel();
  });
  // Each thread ends once its connections are closed.
  for (auto& guard : busy) {
    guard.reset();
  }
  for (const auto& handle : open) {
    if (const auto connection = handle.lock()) {
      connection->close();
    }
  }
}

void HttpConnections::State::run(std::size_t index) {
  // Handler factories run here: a callback thread for the library's stops.
  const vandra::threads::CallbackThreadScope callbacks;
  currentState = this;
  contexts[index]->run();
  const std::lock_guard<std::mutex> lock(threadsMutex);
  --runningThreads;
  threadsEnded.notify_all();
}

HttpConnections::HttpConnections(int listenSocket, SslContextPtr tls, const ConnectionLimits& limits,
                                 std::size_t threads, Handler handler)
    : state_(std::make_shared<State>(limits, std::move(handler))) {
  State& state = *state_;
  if (tls) {
    state.tls = std::make_unique<net::ssl::context>(tls.release());
  }
  try {
    for (std::size_t i = 0; i < threads; ++i) {
      state.contexts.push_back(std::make_unique<net::io_context>(1));
      state.busy.push_back(net::make_work_guard(*state.contexts.back()));
    }
  } catch (...) {
    ::close(listenSocket);
    throw;
  }
  sockaddr_storage bound{};
  socklen_t length = sizeof(bound);
  ::getsockname(listenSocket, reinterpret_cast<sockaddr*>(&bound), &length);
  state.acceptor = std::make_unique<tcp::acceptor>(net::make_strand(*state.contexts.front()),
                                                   bound.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), listenSocket);
  state.acceptRetry = std::make_unique<net::steady_timer>(state.acceptor->get_executor());
  state.accept();
  try {
    for (std::size_t i = 0; i < threads; ++i) {
      {
        const std::lock_guard<std::mutex> lock(state.threadsMutex);
        ++state.runningThreads;
      }
      try {
        // The thread shares the state: a thread given up at exit (see
        // joinFor) may outlive this object.
        state.threads.emplace_back([self = state_, i] { self->run(i); });
      } catch (...) {
        const std::lock_guard<std::mutex> lock(state.threadsMutex);
        --state.runningThreads;
        throw;
      }
    }
  } catch (...) {
    // The system refused a thread: end the ones already running.
    for (auto& context : state.contexts) {
      context->stop();
    }
    for (auto& thread : state.threads) {
      thread.join();
    }
    throw;
  }
}

HttpConnections::~HttpConnections() {
  stop();
  joinFor(std::chrono::milliseconds::max());
}

void HttpConnections::stop() { state_->stop(); }

bool HttpConnections::joinFor(std::chrono::milliseconds timeout) {
  State& state = *state_;
  std::unique_lock<std::mutex> lock(state.threadsMutex);
  const auto ended = [&state] { return state.runningThreads == 0; };
  const bool forever = timeout == std::chrono::milliseconds::max();
  const auto deadline = std::chrono::steady_clock::now() + (forever ? std::chrono::milliseconds(0) : timeout);
  // Waits in slices: once the application's runtime has exited, a request
  // blocked in its handler factory may never return, and the threads are
  // given up (they share the state, so it stays theirs).
  while (!ended()) {
    if (zendel::oss::waitingForCallbacksGivenUp()) {
      for (auto& thread : state.threads) {
        if (thread.joinable()) {
          thread.detach();
        }
      }
      return true;
    }
    auto until = std::chrono::steady_clock::now() + kGiveUpCheck;
    if (!forever) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return false;
      }
      until = std::min(until, deadline);
    }
    state.threadsEnded.wait_until(lock, until);
  }
  // Each thread has left the I/O context and only returns now.
  for (auto& thread : state.threads) {
    if (thread.joinable()) {
      thread.join();
    }
  }
  return true;
}

bool HttpConnections::running() const { return !state_->isStopping(); }

bool HttpConnections::onOwnThread() const { return currentState == state_.get(); }

}  // namespace vandra::transports
