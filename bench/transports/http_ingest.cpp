// HTTP(S) ingest over loopback: ZendelHttpServer delivering into a stream
// data interface without callbacks, beside a bare cpp-httplib server (4
// threads) that only reads each body and answers 204, in the same run, fed
// the same request bodies by the same clients.
//
//   bench_transports_http_ingest [seconds per measurement] [rounds] [row]
//
// With `row` (for example "https 1MiB keep-alive 4"), only the rows whose
// first columns begin with it run.
//
// For HTTP and HTTPS, bodies of about 1 KiB, 100 KiB and 1 MiB (a simulated
// device's messages), one request at a time per connection (keep-alive) or 8
// in flight (pipelined), with 1 and 4 client connections. Each measurement
// runs `rounds` times, the two servers alternating, so the spread shows;
// reported: the median MB/s of each server with the lowest and highest round,
// the ratio of the medians with the lowest and highest ratio of a round, and
// the p50 and p99 request latency over all rounds (from writing a request to
// reading its response). The last two columns: the server with a handler
// that drops the messages (its own share of the cost) and its ratio.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "streams/message_source.h"
#include "transports/protocol.h"
#include "transports/wire_format.h"
#include "zendel/oss/stream_data_interface.h"
#include "zendel/oss/zendel_handler.h"
#include "zendel/server/zendel_http_server.h"

// After the library headers: httplib pulls in <resolv.h>, whose _res macro
// clashes with Eigen's parameter names.
#include <httplib.h>

namespace {

using Clock = std::chrono::steady_clock;
// ZendelServer passes this as config.threads and BareServer as the size of its thread pool, so
// both servers run with the same number of workers.
constexpr int kServerThreads = 4;
// In pipelined rows each client writes this many requests back to back before it reads any
// response; keep-alive rows use a depth of 1 instead.
constexpr int kPipelineDepth = 8;
// Each size class gets this many distinct bodies, and each client cycles through its requests
// built from them.
constexpr std::size_t kBodiesPerSize = 16;

// Request bodies of about `target` bytes: a simulated device's frames in
// stream order (those larger than the body skipped), topped up with empty
// frames.
std::vector<std::string> makeBodies(const std::vector<std::string>& frames, std::size_t target) {
  std::vector<std::string> bodies;
  // `next` is not reset between bodies, so each body goes on with the frame sequence where the
  // previous body stopped trying.
  std::size_t next = 0;
  for (std::size_t b = 0; b < kBodiesPerSize; ++b) {
    std::string body;
    // At most one full pass over the frames per body, so a body ends even when no remaining frame
    // fits; a frame that would overshoot `target` is skipped, never split.
    for (std::size_t tried = 0; tried < frames.size() && body.size() < target; ++tried) {
      const std::string& frame = frames[next++ % frames.size()];
      if (body.size() + frame.size() <= target) {
        body += frame;
      }
    }
    // Topping up with empty frames brings the body to within one empty frame's size of `target`,
    // so the bodies of one size class differ by less than that.
    const std::string empty = frames.back();  // an empty frame, see deviceFrames()
    while (body.size() + empty.size() <= target) {
      body += empty;
    }
    bodies.push_back(std::move(body));
  }
  return bodies;
}

// The frames of a simulated device's messages in stream order, and an empty
// frame last.
std::vector<std::string> deviceFrames() {
  std::vector<std::string> frames;
  // `frames` is filled from the source's callback under this mutex, and read here only after
  // `stop()`.
  std::mutex mutex;
  vandra::streams::MessageSourceConfig config;
  config.deviceSerial = "SIM2-BENCH";
  config.realtime = false;
  config.maxMessages = 4096;
  vandra::streams::MessageSource source(config, [&](const zendel::SharedMessage& message) {
    std::string frame;
    vandra::transports::appendFrame(frame, message);
    const std::lock_guard<std::mutex> lock(mutex);
    frames.push_back(std::move(frame));
  });
  source.start();
  // Waits up to 60 seconds for the source to finish, then stops it; the frames gathered by then
  // are all that the bodies are made from.
  source.waitFinished(std::chrono::seconds(60));
  source.stop();
  std::string empty;
  // A frame of a message with an empty payload, pushed last so makeBodies can take it as
  // `frames.back()`.
  vandra::transports::appendFrame(empty, zendel::SharedMessage(0, std::vector<std::uint8_t>{}, 0));
  frames.push_back(empty);
  return frames;
}

// One client connection, plain or TLS, with blocking reads and writes.
class ClientConnection {
 public:
  // A failed connect or TLS handshake leaves `ok_` false; callers check `ok()` before using the
  // connection.
  ClientConnection(int port, SSL_CTX* tls) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Turns off Nagle's algorithm, so small requests and the 204 answers go out at once instead of
    // being held back and adding to the measured latency.
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    ok_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    if (ok_ && tls != nullptr) {
      // TLS runs over the already connected socket; the handshake happens here, once per
      // connection, outside the timed bursts of `drive`.
      ssl_ = SSL_new(tls);
      SSL_set_fd(ssl_, fd_);
      ok_ = SSL_connect(ssl_) == 1;
    }
  }
  ~ClientConnection() {
    if (ssl_ != nullptr) {
      SSL_free(ssl_);
    }
    ::close(fd_);
  }
  // Copying would free `ssl_` and close `fd_` twice.
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;

  bool ok() const { return ok_; }

  bool write(const std::string& data) {
    std::size_t sent = 0;
    // Loops because `send` and `SSL_write` may take fewer bytes than asked; `MSG_NOSIGNAL` turns a
    // closed peer into an error return instead of a SIGPIPE, and any return of zero or less is a
    // failure.
    while (sent < data.size()) {
      const long n = ssl_ != nullptr ? SSL_write(ssl_, data.data() + sent, static_cast<int>(data.size() - sent))
                                     : ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) {
        return false;
      }
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Reads one response; its status, or -1.
  int readResponse() {
    for (;;) {
      // `buffer_` may already hold the start of later responses when requests are pipelined, so
      // each call looks for the header end in what is left.
      const std::size_t end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        // Offset 9 skips "HTTP/1.1 ", so "HTTP/1.1 204 No Content" gives 204.
        const int status = std::atoi(buffer_.c_str() + 9);
        std::size_t length = 0;
        const std::size_t field = buffer_.find("Content-Length: ");
        // The match only counts when it lies before this response's header end, so a later
        // response's header is not read; without the field the body length stays 0, as for 204
        // answers.
        if (field != std::string::npos && field < end) {
          // 16 is the length of "Content-Length: ".
          length = static_cast<std::size_t>(std::atoll(buffer_.c_str() + field + 16));
        }
        while (buffer_.size() < end + 4 + length) {
          if (!fill()) {
            return -1;
          }
        }
        // Removes just this response; bytes of the following pipelined responses stay in `buffer_`
        // for the next call.
        buffer_.erase(0, end + 4 + length);
        return status;
      }
      if (!fill()) {
        return -1;
      }
    }
  }

 private:
  // Reads up to 16 KiB per call; a closed connection or a read error returns false, which
  // readResponse turns into -1.
  bool fill() {
    char chunk[16384];
    const long n = ssl_ != nullptr ? SSL_read(ssl_, chunk, sizeof(chunk)) : ::recv(fd_, chunk, sizeof(chunk), 0);
    if (n <= 0) {
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  SSL* ssl_ = nullptr;
  bool ok_ = false;
  std::string buffer_;
};

// The outcome of one `drive`: request bytes per second, the latency of every answered request in
// microseconds, and the number of clients that failed.
struct Run {
  double megabytesPerSecond = 0;
  std::vector<double> latenciesUs;
  std::uint64_t failures = 0;
};

// Posts the bodies from `clients` connections for `seconds`, `depth`
// requests in flight on each.
Run drive(int port, SSL_CTX* tls, const std::vector<std::string>& bodies, double seconds, int clients, int depth) {
  // Counts request bytes, headers included, and only those of bursts whose responses all arrived.
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> failures{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  Run run;
  std::vector<std::thread> threads;
  // Taken before the clients start, so connecting and the TLS handshakes count in the elapsed
  // time.
  const auto start = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      std::vector<std::string> requests;
      for (const auto& body : bodies) {
        requests.push_back(std::string("POST ") + vandra::transports::kStreamPath +
                           " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + vandra::transports::kSerialHeader +
                           ": SIM2-BENCH\r\n" + vandra::transports::kSessionHeader + ": bench-" + std::to_string(c) +
                           "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body);
      }
      std::vector<double> latencies;
      ClientConnection connection(port, tls);
      if (!connection.ok()) {
        ++failures;
        return;
      }
      // Starting at `c` gives each client a different first body.
      std::size_t next = static_cast<std::size_t>(c);
      std::vector<Clock::time_point> sent(static_cast<std::size_t>(depth));
      while (!stop.load(std::memory_order_relaxed)) {
        std::uint64_t burst = 0;
        // Writes the whole burst before reading; with depth 1 this is one request at a time on a
        // kept-alive connection.
        for (int i = 0; i < depth; ++i) {
          const std::string& request = requests[next++ % requests.size()];
          sent[static_cast<std::size_t>(i)] = Clock::now();
          if (!connection.write(request)) {
            ++failures;
            return;
          }
          burst += request.size();
        }
        for (int i = 0; i < depth; ++i) {
          // -1 from a failed read gives 0 here, so it counts as a failure like any non-2xx status.
          if (connection.readResponse() / 100 != 2) {
            ++failures;
            return;
          }
          // Measured when the response is read, so in pipelined mode a request's latency includes
          // waiting behind the responses before it.
          latencies.push_back(
              std::chrono::duration<double, std::micro>(Clock::now() - sent[static_cast<std::size_t>(i)]).count());
        }
        // `stop` is only checked between bursts, so a burst under way at the deadline completes
        // and is counted; the join below waits for it.
        bytes += burst;
      }
      // A client that failed has returned earlier, so its latencies never reach `run`.
      const std::lock_guard<std::mutex> lock(mutex);
      run.latenciesUs.insert(run.latenciesUs.end(), latencies.begin(), latencies.end());
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& thread : threads) {
    thread.join();
  }
  // Measured after the joins, so it covers the bursts that finished after `stop`.
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  run.megabytesPerSecond = static_cast<double>(bytes.load()) / elapsed / 1e6;
  run.failures = failures.load();
  return run;
}

struct TlsFiles {
  std::filesystem::path folder;
  std::string cert;
  std::string key;
};

TlsFiles makeTlsFiles() {
  TlsFiles files;
  // One folder per process id, so runs at the same time do not overwrite each other's files.
  files.folder = std::filesystem::temp_directory_path() / ("bench-tls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(files.folder);
  files.cert = (files.folder / "server.pem").string();
  files.key = (files.folder / "server.key").string();
  const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + files.key + "' -out '" +
                              files.cert + "' -days 1 -subj /CN=127.0.0.1 >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "cannot make a test certificate with openssl\n");
    std::exit(1);
  }
  return files;
}

// The bare server: cpp-httplib reads each body and answers 204.
class BareServer {
 public:
  BareServer(const TlsFiles* tls) {
    if (tls != nullptr) {
      server_ = std::make_unique<httplib::SSLServer>(tls->cert.c_str(), tls->key.c_str());
    } else {
      server_ = std::make_unique<httplib::Server>();
    }
    // Replaces httplib's default task queue with a pool of kServerThreads threads.
    server_->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    // A high limit keeps a client's connection open for the whole measurement instead of being
    // closed after httplib's default request count.
    server_->set_keep_alive_max_count(1000000);
    server_->set_tcp_nodelay(true);
    // Raised above the 1 MiB bodies.
    server_->set_payload_max_length(32U * 1024U * 1024U);
    server_->Post(vandra::transports::kStreamPath,
                  [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    // Binds a free loopback port chosen by the system.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Spins until the listener runs, so the first `drive` cannot connect before the server
    // accepts.
    while (!server_->is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~BareServer() {
    server_->stop();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = -1;
};

// Takes messages and does nothing with them: the server's own share of the cost.
class DiscardingHandler final : public zendel::IZendelHandler {
 public:
  void onMessage(const zendel::SharedMessage&) override {}
  void onConnectionClosed() override {}
};

class ZendelServer {
 public:
  ZendelServer(const TlsFiles* tls, bool discard) : streamData_(zendel::oss::IOssStreamDataInterface::create(false)) {
    zendel::server::ZendelHttpServer::Config config;
    config.address = "127.0.0.1";
    // Port 0 lets the system choose; `port()` reads the bound port back.
    config.port = 0;
    config.use_ssl = tls != nullptr;
    if (tls != nullptr) {
      config.certificate = zendel::server::ZendelHttpServer::Certificate{tls->cert, tls->key, {}};
    }
    config.threads = kServerThreads;
    server_ = std::make_unique<zendel::server::ZendelHttpServer>(
        config, [this, discard](zendel::IZendelReturnPath&) -> std::shared_ptr<zendel::IZendelHandler> {
          if (discard) {
            return discarding_;
          }
          return std::dynamic_pointer_cast<zendel::IZendelHandler>(streamData_);
        });
    // A negative bound port means the server failed to start; the run ends with its startup error.
    if (server_->boundPort() < 0) {
      std::fprintf(stderr, "server did not start: %s\n", server_->startupError().c_str());
      std::exit(1);
    }
  }
  ~ZendelServer() {
    server_->stop();
    server_->join();
  }
  int port() const { return server_->boundPort(); }

 private:
  // Declared before `server_`, so both handlers exist before the factory can run and outlive the
  // server when it is destroyed.
  std::shared_ptr<zendel::oss::IOssStreamDataInterface> streamData_;
  std::shared_ptr<DiscardingHandler> discarding_ = std::make_shared<DiscardingHandler>();
  std::unique_ptr<zendel::server::ZendelHttpServer> server_;
};

// Works on a copy; the index is rounded down, e.g. 101 values with p = 0.99 give index 99. Empty
// input gives 0.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) {
    return 0;
  }
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

// With an even count this takes the lower middle value, e.g. index 1 of 4.
double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

struct Series {
  std::vector<double> rates;
  std::vector<double> latencies;
  std::uint64_t failures = 0;
  void add(Run run) {
    rates.push_back(run.megabytesPerSecond);
    latencies.insert(latencies.end(), run.latenciesUs.begin(), run.latenciesUs.end());
    failures += run.failures;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0.5;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  // An empty filter matches every row, since comparing zero characters is equal.
  const std::string only = argc > 3 ? argv[3] : "";
  const std::vector<std::string> frames = deviceFrames();
  const struct {
    const char* name;
    std::size_t bytes;
  } sizes[] = {{"1KiB", 1024}, {"100KiB", 100 * 1024}, {"1MiB", 1024 * 1024}};
  const TlsFiles tlsFiles = makeTlsFiles();
  // No verification mode is set on this context, so clients accept the self-signed certificate
  // from makeTlsFiles.
  SSL_CTX* const clientTls = SSL_CTX_new(TLS_client_method());
  std::printf("HTTP(S) ingest over loopback: ZendelHttpServer (%d threads, stream data interface, no callbacks) vs\n"
              "a bare cpp-httplib server (%d threads, reads the body, answers 204); %d rounds of %.1f s each,\n"
              "servers alternating. MB/s: median [lowest, highest round]; ratio: of the medians [lowest, highest\n"
              "of a round]; latency p50/p99 in ms over all rounds. Pipelined: %d requests in flight.\n"
              "own: the server with a handler that drops the messages.\n\n",
              kServerThreads, kServerThreads, rounds, seconds, kPipelineDepth);
  std::printf("%-5s %-6s %-10s %-2s | %-24s | %-24s | %-18s | %-13s | %-13s | %-7s %-5s\n", "proto", "body", "mode",
              "cl", "server MB/s", "bare MB/s", "ratio", "server p50/99", "bare p50/99", "own MB/s", "ratio");
  // The three servers of a protocol are built once and reused by all its rows.
  for (const bool tls : {false, true}) {
    const TlsFiles* const files = tls ? &tlsFiles : nullptr;
    SSL_CTX* const client = tls ? clientTls : nullptr;
    const ZendelServer zendel(files, false);
    const ZendelServer own(files, true);
    const BareServer bare(files);
    for (const auto& size : sizes) {
      const std::vector<std::string> bodies = makeBodies(frames, size.bytes);
      for (const int depth : {1, kPipelineDepth}) {
        for (const int clients : {1, 4}) {
          const std::string row = std::string(tls ? "https " : "http ") + size.name + " " +
                                  (depth == 1 ? "keep-alive " : "pipelined ") + std::to_string(clients);
          // A prefix match, e.g. "https 1MiB" selects the four 1 MiB HTTPS rows.
          if (row.compare(0, only.size(), only) != 0) {
            continue;
          }
          Series ours;
          Series ownShare;
          Series theirs;
          std::vector<double> ratios;
          for (int round = 0; round < rounds; ++round) {
            // The order alternates from round to round.
            Run a;
            Run b;
            // Even rounds drive ZendelHttpServer first and odd rounds the bare server first, so
            // neither always gets the first slot.
            if (round % 2 == 0) {
              a = drive(zendel.port(), client, bodies, seconds, clients, depth);
              b = drive(bare.port(), client, bodies, seconds, clients, depth);
            } else {
              b = drive(bare.port(), client, bodies, seconds, clients, depth);
              a = drive(zendel.port(), client, bodies, seconds, clients, depth);
            }
            // The dropping server always runs third in a round, after the two compared servers.
            ownShare.add(drive(own.port(), client, bodies, seconds, clients, depth));
            // A round in which the bare server moved no bytes gets a ratio of 0.
            ratios.push_back(b.megabytesPerSecond > 0 ? a.megabytesPerSecond / b.megabytesPerSecond : 0);
            ours.add(std::move(a));
            theirs.add(std::move(b));
          }
          const double theirsMedian = median(theirs.rates);
          const auto [oursLow, oursHigh] = std::minmax_element(ours.rates.begin(), ours.rates.end());
          const auto [theirsLow, theirsHigh] = std::minmax_element(theirs.rates.begin(), theirs.rates.end());
          const auto [ratioLow, ratioHigh] = std::minmax_element(ratios.begin(), ratios.end());
          char oursRate[64];
          char theirsRate[64];
          char ratio[64];
          char oursLatency[64];
          char theirsLatency[64];
          std::snprintf(oursRate, sizeof(oursRate), "%7.1f [%6.1f, %6.1f]", median(ours.rates), *oursLow, *oursHigh);
          std::snprintf(theirsRate, sizeof(theirsRate), "%7.1f [%6.1f, %6.1f]", theirsMedian, *theirsLow,
                        *theirsHigh);
          if (theirs.failures > 0) {
            std::snprintf(ratio, sizeof(ratio), "n/a (bare failed)");
          } else {
            // The shown ratio is that of the median rates, while the brackets hold the lowest and
            // highest per-round ratios.
            std::snprintf(ratio, sizeof(ratio), "%4.2f [%4.2f, %4.2f]", median(ours.rates) / theirsMedian, *ratioLow,
                          *ratioHigh);
          }
          // Latencies are kept in microseconds; dividing by 1e3 prints milliseconds.
          std::snprintf(oursLatency, sizeof(oursLatency), "%5.2f/%6.2f", percentile(ours.latencies, 0.5) / 1e3,
                        percentile(ours.latencies, 0.99) / 1e3);
          std::snprintf(theirsLatency, sizeof(theirsLatency), "%5.2f/%6.2f", percentile(theirs.latencies, 0.5) / 1e3,
                        percentile(theirs.latencies, 0.99) / 1e3);
          std::printf("%-5s %-6s %-10s %-2d | %-24s | %-24s | %-18s | %-13s | %-13s | %7.1f %5.2f%s\n",
                      tls ? "https" : "http", size.name, depth == 1 ? "keep-alive" : "pipelined", clients, oursRate,
                      theirsRate, ratio, oursLatency, theirsLatency, median(ownShare.rates),
                      theirs.failures > 0 ? 0.0 : median(ownShare.rates) / theirsMedian,
                      ours.failures + ownShare.failures > 0 ? "  (server: failed requests)" : "");
          // Flushes each row as it finishes, so progress shows even when output is piped.
          std::fflush(stdout);
        }
      }
    }
  }
  SSL_CTX_free(clientTls);
  // Removes the temporary certificate folder.
  std::filesystem::remove_all(tlsFiles.folder);
  return 0;
}
