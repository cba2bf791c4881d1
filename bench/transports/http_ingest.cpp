// HTTP ingest over loopback: messages and megabytes per second that devices
// can push through ZendelHttpServer into a stream data interface without
// callbacks, beside a bare cpp-httplib server whose handler does nothing, fed
// the same request bodies in the same run.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

constexpr std::size_t kMessagesPerBody = 64;
constexpr int kServerThreads = 4;

struct Bodies {
  std::vector<std::string> bodies;
  std::size_t messages = 0;
  std::size_t bytes = 0;
};

// Request bodies made of a simulated device's own messages.
Bodies makeBodies(std::size_t messageCount) {
  std::vector<zendel::SharedMessage> messages;
  std::mutex mutex;
  vandra::streams::MessageSourceConfig config;
  config.deviceSerial = "SIM2-BENCH";
  config.realtime = false;
  config.maxMessages = messageCount;
  vandra::streams::MessageSource source(config, [&](const zendel::SharedMessage& m) {
    const std::lock_guard<std::mutex> lock(mutex);
    messages.push_back(m);
  });
  source.start();
  source.waitFinished(std::chrono::seconds(60));
  source.stop();
  Bodies out;
  for (std::size_t i = 0; i < messages.size(); i += kMessagesPerBody) {
    std::string body;
    for (std::size_t j = i; j < std::min(messages.size(), i + kMessagesPerBody); ++j) {
      vandra::transports::appendFrame(body, messages[j]);
      ++out.messages;
    }
    out.bytes += body.size();
    out.bodies.push_back(std::move(body));
  }
  return out;
}

struct Rate {
  double messagesPerSecond = 0;
  double megabytesPerSecond = 0;
  std::uint64_t failures = 0;
};

// Posts the bodies round-robin from `clients` threads for `seconds`.
Rate drive(int port, const Bodies& bodies, double seconds, int clients) {
  std::atomic<std::uint64_t> messages{0};
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> failures{0};
  std::atomic<bool> stop{false};
  const std::size_t perBody = bodies.messages / bodies.bodies.size();
  std::vector<std::thread> threads;
  const auto start = std::chrono::steady_clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      const httplib::Headers headers{{vandra::transports::kSerialHeader, "SIM2-BENCH"},
                                     {vandra::transports::kSessionHeader, "bench-" + std::to_string(c)}};
      std::size_t i = static_cast<std::size_t>(c);
      while (!stop.load(std::memory_order_relaxed)) {
        const std::string& body = bodies.bodies[i++ % bodies.bodies.size()];
        auto result = client.Post(vandra::transports::kStreamPath, headers, body, vandra::transports::kContentType);
        if (!result || result->status / 100 != 2) {
          ++failures;
          continue;
        }
        messages += perBody;
        bytes += body.size();
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& thread : threads) {
    thread.join();
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return Rate{static_cast<double>(messages) / elapsed, static_cast<double>(bytes) / elapsed / 1e6, failures};
}

Rate benchBare(const Bodies& bodies, double seconds, int clients) {
  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  server.set_keep_alive_max_count(100000);
  server.set_tcp_nodelay(true);
  server.Post(vandra::transports::kStreamPath, [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  while (!server.is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const Rate rate = drive(port, bodies, seconds, clients);
  server.stop();
  listener.join();
  return rate;
}

// Takes messages and does nothing with them: the server's own share of the cost.
class DiscardingHandler final : public zendel::IZendelHandler {
 public:
  void onMessage(const zendel::SharedMessage&) override {}
  void onConnectionClosed() override {}
};

Rate benchServerOnly(const Bodies& bodies, double seconds, int clients) {
  const auto handler = std::make_shared<DiscardingHandler>();
  zendel::server::ZendelHttpServer::Config config;
  config.address = "127.0.0.1";
  config.port = 0;
  config.use_ssl = false;
  config.threads = kServerThreads;
  zendel::server::ZendelHttpServer server(config, [&](zendel::IZendelReturnPath&) { return handler; });
  const Rate rate = drive(server.boundPort(), bodies, seconds, clients);
  server.stop();
  server.join();
  return rate;
}

Rate benchZendel(const Bodies& bodies, double seconds, int clients) {
  const auto streamData = zendel::oss::IOssStreamDataInterface::create(false);
  zendel::server::ZendelHttpServer::Config config;
  config.address = "127.0.0.1";
  config.port = 0;
  config.use_ssl = false;
  config.threads = kServerThreads;
  zendel::server::ZendelHttpServer server(config, [&](zendel::IZendelReturnPath&) {
    return std::dynamic_pointer_cast<zendel::IZendelHandler>(streamData);
  });
  const Rate rate = drive(server.boundPort(), bodies, seconds, clients);
  server.stop();
  server.join();
  const auto stats = streamData->statistics();
  std::printf("  stream data interface: %llu messages received, %llu malformed\n",
              static_cast<unsigned long long>(stats.messagesReceived),
              static_cast<unsigned long long>(stats.messagesMalformed));
  return rate;
}

// The round with the median message rate.
Rate median(std::vector<Rate> rounds) {
  std::sort(rounds.begin(), rounds.end(),
            [](const Rate& a, const Rate& b) { return a.messagesPerSecond < b.messagesPerSecond; });
  return rounds[rounds.size() / 2];
}

void report(const char* name, const Rate& rate, const Rate& bare, const char* goal) {
  std::printf("%s: %.2fx the bare cpp-httplib server (%.0f vs %.0f messages/s, %.1f vs %.1f MB/s%s; %llu failed "
              "requests)\n",
              name, rate.messagesPerSecond / bare.messagesPerSecond, rate.messagesPerSecond, bare.messagesPerSecond,
              rate.megabytesPerSecond, bare.megabytesPerSecond, goal, static_cast<unsigned long long>(rate.failures));
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  const int clients = argc > 2 ? std::atoi(argv[2]) : 2;
  const Bodies bodies = makeBodies(4096);
  std::printf("%zu request bodies of %zu messages, %.1f kB on average; %d clients, %.1f s per server and round\n",
              bodies.bodies.size(), kMessagesPerBody, bodies.bytes / 1e3 / bodies.bodies.size(), clients, seconds);
  // Interleaved rounds, the median of each: the machine's other load varies over time.
  constexpr int kRounds = 3;
  std::vector<Rate> bare;
  std::vector<Rate> serverOnly;
  std::vector<Rate> zendel;
  for (int round = 0; round < kRounds; ++round) {
    bare.push_back(benchBare(bodies, seconds, clients));
    serverOnly.push_back(benchServerOnly(bodies, seconds, clients));
    zendel.push_back(benchZendel(bodies, seconds, clients));
  }
  const Rate bareMedian = median(bare);
  std::printf("HTTP ingest over loopback, median of %d interleaved rounds:\n", kRounds);
  report("ZendelHttpServer, no handler work", median(serverOnly), bareMedian, "");
  report("ZendelHttpServer + stream data interface", median(zendel), bareMedian, "; goal at least 0.5x");
  return 0;
}
