/*
 * Streams device messages to an HTTP(S) endpoint from one background sender thread. push() appends
 * each message to a byte-bounded queue under Impl's mutex, and run() on the LibraryThread drains
 * the queue in batches, frames each batch into one POST body and sends it with httplib, updating
 * stats, the session id and the throttled drop reports. stop() sets `stopping`, waits up to
 * kStopGrace for run() to set `done`, then aborts the client if needed and joins. When the URL or
 * the client identity cannot be loaded, stats.running stays false and no thread is started.
 */
#include "transports/http_push.h"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>

#include "streams/stream_log.h"
#include "threads/library_thread.h"
#include "transports/protocol.h"
#include "transports/time_sync.h"
#include "transports/wire_format.h"

namespace vandra::transports {
namespace {

// push() drops the oldest messages beyond this many queued bytes, but it always keeps at least
// one, even a single message larger than the bound.
constexpr std::size_t kMaxQueuedBytes = 64U * 1024U * 1024U;
// Draining stops once the batch reaches this size, so a body can pass it by one frame: 3.9 MiB
// already taken plus a 1 MiB frame gives about 4.9 MiB.
constexpr std::size_t kMaxRequestBytes = 4U * 1024U * 1024U;
constexpr auto kRetryDelay = std::chrono::milliseconds(200);
constexpr auto kStopGrace = std::chrono::seconds(2);
// An unreachable endpoint is reported at most once per period.
constexpr auto kReportPeriod = std::chrono::seconds(1);

// The serial with each non-alphanumeric byte replaced by '-', cut to 64 characters, then '-' and
// 16 hex digits from a per-thread generator seeded by random_device; "ab:c" becomes "ab-c-"
// followed by the hex digits.
std::string newSessionId(const std::string& serial) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[24];
  std::snprintf(suffix, sizeof(suffix), "%016llx", static_cast<unsigned long long>(random()));
  std::string cleaned;
  for (const char c : serial) {
    // The cast to unsigned char is needed because isalnum is undefined for negative char values.
    cleaned.push_back(std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '-');
  }
  return cleaned.substr(0, 64) + "-" + suffix;
}

// The path of an endpoint URL, without trailing slashes; requests go below it.
std::string pathPrefix(const std::string& url) {
  const auto schemeEnd = url.find("://");
  const auto pathStart = url.find('/', schemeEnd == std::string::npos ? 0 : schemeEnd + 3);
  if (pathStart == std::string::npos) {
    return "";
  }
  std::string prefix = url.substr(pathStart);
  while (!prefix.empty() && prefix.back() == '/') {
    prefix.pop_back();
  }
  return prefix;
}

}  // namespace

namespace {

// The parts of an endpoint URL that the connection needs.
struct EndpointAddress {
  bool https = false;
  std::string host;  // without the brackets of an IPv6 address
  int port = 0;
};

// Parses http(s)://host[:port][/prefix]; on failure returns empty and sets
// `why`.
std::optional<EndpointAddress> parseEndpoint(const std::string& url, std::string& why) {
  EndpointAddress address;
  std::size_t hostStart = 0;
  if (url.rfind("http://", 0) == 0) {
    hostStart = 7;
  } else if (url.rfind("https://", 0) == 0) {
    hostStart = 8;
    address.https = true;
  } else {
    why = "it must start with http:// or https://";
    return std::nullopt;
  }
  const std::string authority = url.substr(hostStart, url.find('/', hostStart) - hostStart);
  // The port follows the last colon, unless that colon lies inside an IPv6
  // address in brackets.
  const std::size_t colon = authority.rfind(':');
  // "[::1]:8443" has ':' before "8443" with no ']' after it, so it has a port. In "[::1]" a ']'
  // follows the last colon, so there is no port and the host becomes "::1".
  const bool hasPort = colon != std::string::npos && authority.find(']', colon) == std::string::npos;
  address.host = hasPort ? authority.substr(0, colon) : authority;
  if (address.host.size() >= 2 && address.host.front() == '[' && address.host.back() == ']') {
    address.host = address.host.substr(1, address.host.size() - 2);
  }
  if (address.host.empty()) {
    why = "it names no host";
    return std::nullopt;
  }
  address.port = address.https ? 443 : 80;
  if (hasPort) {
    const std::string port = authority.substr(colon + 1);
    // At most five digits keeps stoi from overflowing; "99999" passes this test but fails the
    // range check, and an empty or non-digit port becomes 0, which is refused.
    const bool digits = !port.empty() && port.size() <= 5 &&
                        std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
    address.port = digits ? std::stoi(port) : 0;
    if (address.port < 1 || address.port > 65535) {
      why = "the port must be a number in 1..65535";
      return std::nullopt;
    }
  }
  return address;
}

// These deleters let unique_ptr free the OpenSSL objects on every early return.
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// PEM text, or the path of a PEM file.
std::unique_ptr<BIO, BioDeleter> openPem(const std::string& textOrPath) {
  // Text containing a PEM header is read from memory without a copy, so the string must outlive
  // the BIO. Anything else is opened as a file path, and an unopenable file leaves the pointer
  // empty, which callers test.
  if (textOrPath.find("-----BEGIN") != std::string::npos) {
    return std::unique_ptr<BIO, BioDeleter>(BIO_new_mem_buf(textOrPath.data(), static_cast<int>(textOrPath.size())));
  }
  return std::unique_ptr<BIO, BioDeleter>(BIO_new_file(textOrPath.c_str(), "r"));
}

struct ClientIdentity {
  std::unique_ptr<X509, X509Deleter> certificate;
  std::unique_ptr<EVP_PKEY, KeyDeleter> key;
};

// Reads the certificate, then the key, then checks that they match. Each failure sets `why` and
// returns empty, and the unique_ptrs free whatever was loaded.
std::optional<ClientIdentity> loadClientIdentity(const HttpPushOptions& options, std::string& why) {
  ClientIdentity identity;
  if (auto bio = openPem(options.clientCertificate)) {
    identity.certificate.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  }
  if (!identity.certificate) {
    why = "cannot read the client certificate";
    return std::nullopt;
  }
  if (auto bio = openPem(options.clientKey)) {
    // The copy gives a mutable buffer. With no callback, OpenSSL takes the last argument as the
    // passphrase.
    std::string password = options.clientKeyPassword;
    identity.key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, password.data()));
  }
  if (!identity.key) {
    why = "cannot read the client key (wrong file or key password)";
    return std::nullopt;
  }
  if (X509_check_private_key(identity.certificate.get(), identity.key.get()) != 1) {
    why = "the client key does not belong to the client certificate";
    return std::nullopt;
  }
  return identity;
}

}  // namespace

// An empty result means the URL parses; otherwise the message quotes the URL and the reason.
std::string endpointUrlProblem(const std::string& url) {
  std::string why;
  if (!parseEndpoint(url, why)) {
    return "invalid endpoint URL \"" + url + "\": " + why;
  }
  return {};
}

// With no client certificate configured there is nothing to load. Otherwise it attempts the full
// load and returns the reason when that fails.
std::string clientIdentityProblem(const HttpPushOptions& options) {
  if (options.clientCertificate.empty()) {
    return {};
  }
  std::string why;
  return loadClientIdentity(options, why) ? std::string() : why;
}

struct HttpPusher::Impl {
  HttpPushOptions options;
  // Declared after `options`, so pathPrefix reads the moved-in URL. Requests go to prefix +
  // kStreamPath and prefix + kClosePath.
  std::string prefix;
  // Stays null when the URL or the identity fails. No sender thread then exists, so stop() never
  // dereferences it.
  std::unique_ptr<httplib::ClientImpl> client;

  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<zendel::SharedMessage> queue;
  std::size_t queuedBytes = 0;
  bool stopping = false;
  HttpPushStats stats;
  std::string sessionId;
  // Device clock minus local steady clock, from the messages' own timestamps.
  std::optional<std::int64_t> deviceOffsetNs;

  // Started only by HttpPusher's constructor, and only when stats.running is true after
  // construction.
  vandra::threads::LibraryThread sender;

  explicit Impl(HttpPushOptions opts) : options(std::move(opts)), prefix(pathPrefix(options.url)) {
    std::string why;
    const auto address = parseEndpoint(options.url, why);
    if (!address) {
      stats.lastError = "invalid endpoint URL \"" + options.url + "\": " + why;
      return;
    }
    if (!address->https) {
      client = std::make_unique<httplib::ClientImpl>(address->host, address->port);
    } else if (options.clientCertificate.empty()) {
      client = std::make_unique<httplib::SSLClient>(address->host, address->port);
    } else {
      const auto identity = loadClientIdentity(options, why);
      if (!identity) {
        stats.lastError = why;
        return;
      }
      // The client's TLS context takes its own references to both.
      client = std::make_unique<httplib::SSLClient>(address->host, address->port, identity->certificate.get(),
                                                    identity->key.get());
    }
    // Keep-alive reuses one connection across batches. The timeouts bound how long a single POST
    // can block the sender thread.
    client->set_connection_timeout(std::chrono::seconds(2));
    client->set_read_timeout(std::chrono::seconds(5));
    client->set_write_timeout(std::chrono::seconds(5));
    client->set_keep_alive(true);
    client->set_tcp_nodelay(true);
    client->enable_server_certificate_verification(options.verifyServerCertificate);
    if (!options.caFile.empty()) {
      client->set_ca_cert_path(options.caFile);
    }
    sessionId = newSessionId(options.serial);
    // An invalid client leaves running false, so no sender thread starts and push() drops nothing
    // into a queue.
    stats.running = client->is_valid();
    if (!stats.running) {
      stats.lastError = "invalid endpoint URL: " + options.url;
    }
  }

  // The device-time header is local steady time plus the largest offset seen so far, and plain
  // steady time before any message. Now 1,000,000 ns with offset 500 gives "1000500".
  httplib::Headers requestHeaders() {
    httplib::Headers headers{{kSerialHeader, options.serial}, {kSessionHeader, sessionId}};
    std::int64_t offset = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      offset = deviceOffsetNs.value_or(0);
    }
    headers.emplace(kDeviceTimeHeader, std::to_string(steadyNowNs() + offset));
    for (const auto& header : options.headers) {
      headers.emplace(header.first, header.second);
    }
    return headers;
  }

  // Messages lost to connection failures and not yet reported, and when
  // the last report was written (under `mutex`).
  std::uint64_t unreportedDrops = 0;
  // Empty until the first report is written; once set, later reports say "since the last report".
  std::optional<std::chrono::steady_clock::time_point> lastReport;

  // The report of the messages lost to connection failures since the last
  // one, when one is due (at most one per kReportPeriod, unless `final`);
  // empty otherwise. Needs `mutex`; the caller writes it after letting go.
  std::string takeUnreachableReportLocked(bool final, const char* ending = "") {
    // With 3 unreported drops and a report 400 ms ago, a non-final call returns empty; after 1 s
    // it returns the line and resets the count. A final call ignores the period.
    const auto now = std::chrono::steady_clock::now();
    if (unreportedDrops == 0 || (!final && lastReport && now - *lastReport < kReportPeriod)) return {};
    std::string line = options.serial + ": cannot reach the streaming endpoint " + options.url + " (" +
                       stats.lastError + "); " + std::to_string(unreportedDrops) +
                       (unreportedDrops == 1 ? " message" : " messages") + " dropped" +
                       (lastReport ? " since the last report" : "") + ending;
    unreportedDrops = 0;
    lastReport = now;
    return line;
  }

  // Logging happens after the mutex is released. An empty string means no report was due.
  static void write(const std::string& report) {
    if (!report.empty()) streams::logWarning(report);
  }

  // One POST; returns false when the connection failed.
  bool send(const std::string& body, std::size_t count) {
    // requestHeaders() locks the mutex itself, so it must run before this lock; locking first
    // would deadlock on the non-recursive mutex.
    auto result = client->Post((prefix + kStreamPath).c_str(), requestHeaders(), body, kContentType);
    const std::lock_guard<std::mutex> lock(mutex);
    ++stats.requestsSent;
    // No result means a transport failure, so the whole batch counts as dropped and is queued for
    // a report. HTTP error statuses still return true.
    if (!result) {
      ++stats.connectionFailures;
      stats.messagesDropped += count;
      stats.lastError = httplib::to_string(result.error());
      unreportedDrops += count;
      return false;
    }
    stats.lastStatus = result->status;
    // client->stop() drops the kept-alive connection, so the next POST opens a new one.
    if (result->has_header(kYieldHeader)) {
      // Give the worker to the server's other clients; the next request reconnects.
      client->stop();
    }
    // Any reply except 400, 409, 410 or 413 marks the session as announced, once. That makes run()
    // post a close at the end.
    if (result->status != 400 && result->status != 409 && result->status != 410 && result->status != 413 &&
        !sessionAnnounced) {
      // The server now knows the session (with or without a handler for it).
      ++stats.sessionsStarted;
      sessionAnnounced = true;
    }
    // Non-2xx batches count as dropped. A 410 starts a fresh session id, which must be announced
    // again.
    if (result->status / 100 == 2) {
      stats.messagesSent += count;
    } else {
      ++stats.requestsRejected;
      stats.messagesDropped += count;
      stats.lastError = "server answered " + std::to_string(result->status);
      if (result->status == 410) {
        sessionId = newSessionId(options.serial);
        sessionAnnounced = false;
      }
    }
    return true;
  }

  // `done` is set under the mutex at the end of run() and awaited by stop().
  bool sessionAnnounced = false;
  bool done = false;

  // Sends a close POST with only the serial and session headers and a shorter read timeout, and
  // ignores the result.
  void closeSession() {
    httplib::Headers headers{{kSerialHeader, options.serial}, {kSessionHeader, sessionId}};
    client->set_read_timeout(std::chrono::seconds(1));
    client->Post((prefix + kClosePath).c_str(), headers, "", kContentType);
  }

  void run() {
    std::string body;
    for (;;) {
      std::vector<zendel::SharedMessage> batch;
      bool finalRound = false;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // With a batch period, the wait lasts the whole period unless stop interrupts it, and then
        // whatever has queued is sent. With none, each push wakes the loop.
        if (options.batchPeriodMs > 0) {
          wake.wait_for(lock, std::chrono::milliseconds(options.batchPeriodMs), [this] { return stopping; });
        } else {
          wake.wait(lock, [this] { return stopping || !queue.empty(); });
        }
        // The stop flag is read before draining, so the final round still sends what is queued.
        finalRound = stopping;
        std::size_t bytes = 0;
        while (!queue.empty() && bytes < kMaxRequestBytes) {
          bytes += frameSize(queue.front());
          batch.push_back(std::move(queue.front()));
          queue.pop_front();
        }
        // min() keeps the count from wrapping below zero.
        queuedBytes -= std::min(queuedBytes, bytes);
      }
      if (!batch.empty()) {
        body.clear();
        for (const auto& message : batch) {
          appendFrame(body, message);
        }
        // A failed batch is not requeued; send() already counted it as dropped. In the final round
        // the loop gives up at once.
        if (!send(body, batch.size())) {
          if (finalRound) {
            break;
          }
          // The stream ends for good: everything still queued is counted dropped, a final report
          // is forced, and `done` is set for stop().
          if (!options.keepStreamingOnDisconnection) {
            std::string report;
            {
              const std::lock_guard<std::mutex> lock(mutex);
              stats.running = false;
              stats.messagesDropped += queue.size();
              unreportedDrops += queue.size();
              queue.clear();
              queuedBytes = 0;
              report = takeUnreachableReportLocked(
                  true, "; the stream has ended (keep_streaming_on_disconnection is off)");
              done = true;
              wake.notify_all();
            }
            write(report);
            return;
          }
          // A new connection: the server sees a new session.
          std::string report;
          {
            const std::lock_guard<std::mutex> lock(mutex);
            // After a failed connection the server sees a new session, so a new id is made and
            // must be announced again.
            sessionId = newSessionId(options.serial);
            sessionAnnounced = false;
            report = takeUnreachableReportLocked(false);
          }
          write(report);
          std::unique_lock<std::mutex> lock(mutex);
          // Waits kRetryDelay before the next batch, cut short by stop().
          wake.wait_for(lock, kRetryDelay, [this] { return stopping; });
          continue;
        }
      }
      // Final rounds repeat until the queue is empty, each round sending at most about
      // kMaxRequestBytes.
      if (finalRound) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (queue.empty()) {
          break;
        }
      }
    }
    // A close is sent only if the server accepted the session.
    if (sessionAnnounced) {
      closeSession();
    }
    std::string report;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stats.running = false;
      report = takeUnreachableReportLocked(true);
      done = true;
      wake.notify_all();
    }
    write(report);
  }
};

// Impl gets its own copy of the options. The sender thread starts only if Impl set running, and
// its lambda uses `this`.
HttpPusher::HttpPusher(HttpPushOptions options) : impl_(std::make_unique<Impl>(options)), options_(std::move(options)) {
  if (impl_->stats.running) {
    impl_->sender = vandra::threads::LibraryThread(vandra::threads::ThreadRole::Internal, [this] { impl_->run(); });
  }
}

// Stops and joins the sender so run() cannot outlive impl_.
HttpPusher::~HttpPusher() { stop(); }

void HttpPusher::push(const zendel::SharedMessage& message) {
  // The offset is the message timestamp minus local steady time. Keeping the maximum means a
  // timestamp of 10,000 at now 9,000 sets 1,000, and any later smaller offset leaves it unchanged.
  const std::int64_t offset = message.timestampNs - steadyNowNs();
  {
    const std::lock_guard<std::mutex> lock(impl_->mutex);
    // Nothing is queued after an end or a stop. Drops are counted only when the stream ended by
    // itself: the thread exists and stop() has not begun.
    if (!impl_->stats.running || impl_->stopping) {
      // A stream that ended by itself (its endpoint lost) loses what the
      // device still sends.
      if (!impl_->stopping && impl_->sender.joinable()) ++impl_->stats.messagesDropped;
      return;
    }
    if (!impl_->deviceOffsetNs || offset > *impl_->deviceOffsetNs) {
      impl_->deviceOffsetNs = offset;
    }
    impl_->queue.push_back(message);
    impl_->queuedBytes += frameSize(message);
    ++impl_->stats.messagesQueued;
    // Drops the oldest messages while over the byte bound, always keeping the newest.
    while (impl_->queuedBytes > kMaxQueuedBytes && impl_->queue.size() > 1) {
      impl_->queuedBytes -= std::min(impl_->queuedBytes, frameSize(impl_->queue.front()));
      impl_->queue.pop_front();
      ++impl_->stats.messagesDropped;
    }
  }
  // With a batch period the sender wakes on its own timer, so no notify is needed.
  if (impl_->options.batchPeriodMs <= 0) {
    impl_->wake.notify_one();
  }
}

void HttpPusher::stop() {
  {
    const std::lock_guard<std::mutex> lock(impl_->mutex);
    // A second call after the join returns here. Without a thread it only sets `stopping` and
    // clears running.
    if (impl_->stopping && !impl_->sender.joinable()) {
      return;
    }
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  if (impl_->sender.joinable()) {
    bool finished = false;
    {
      std::unique_lock<std::mutex> lock(impl_->mutex);
      // run() sets `done` and notifies under the mutex, so the predicate cannot miss the end. If
      // kStopGrace passes first, the stuck request is aborted before joining.
      finished = impl_->wake.wait_for(lock, kStopGrace, [this] { return impl_->done; });
    }
    if (!finished) {
      // A request is stuck (the server is slow or gone): abandon it.
      impl_->client->stop();
    }
    impl_->sender.join();
  }
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->stats.running = false;
}

bool HttpPusher::running() const {
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  // Also false as soon as stop() has begun, even while the sender is still draining.
  return impl_->stats.running && !impl_->stopping;
}

HttpPushStats HttpPusher::stats() const {
  // Returns a copy taken under the lock, so the counters are consistent with each other.
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->stats;
}

}  // namespace vandra::transports
