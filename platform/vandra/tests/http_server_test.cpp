/*
 * Runs the HTTP streaming server end to end over loopback and posts framed message batches to it
 * through an httplib client. Each fixture starts a server on a port the OS chooses. Its factory
 * records every connection id it is asked for and returns one shared recording handler. The tests
 * check that a session id gets one factory call until its close request, and that malformed bodies
 * or session ids are refused with 400 and create nothing. They also check that stop and join close
 * every open session, and that binding a port already in use reports an error instead of a port.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "transports/protocol.h"
#include "transports/wire_format.h"
#include "zendel/oss/zendel_handler.h"
#include "zendel/server/zendel_http_server.h"

#include <httplib.h>  // after the library headers (its resolv.h macros)

namespace zendel::server {
namespace {

// One handler is shared by every session of a fixture. It records message ids in arrival order and
// counts close calls. The server runs two threads, so ids is guarded by the mutex and closed is
// atomic.
class RecordingHandler final : public IZendelHandler {
 public:
  void onMessage(const SharedMessage& message) override {
    const std::lock_guard<std::mutex> lock(mutex);
    ids.push_back(message.id);
    // Every delivered message must carry an arrival timestamp set on the server side.
    EXPECT_TRUE(message.arrivalTimestampNs.has_value());
  }
  void onConnectionClosed() override { ++closed; }

  std::mutex mutex;
  std::vector<std::uint16_t> ids;
  std::atomic<int> closed{0};
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZendelHttpServer::Config config;
    config.address = "127.0.0.1";
    // Port 0 lets the OS pick a free port. boundPort reports the port actually bound, and a value
    // of 0 or less means startup failed, with startupError saying why.
    config.port = 0;
    config.use_ssl = false;
    config.threads = 2;
    // The factory is called once per new session and always returns the same handler, so
    // paths_.size() counts the sessions created.
    server_ = std::make_unique<ZendelHttpServer>(config, [this](IZendelReturnPath& path) {
      paths_.push_back(path.connectionId());
      return handler_;
    });
    ASSERT_GT(server_->boundPort(), 0) << server_->startupError();
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->boundPort());
  }

  // Returns the HTTP status, or -1 when no response arrived. Every request carries the same serial
  // header and the given session header.
  int post(const char* path, const std::string& session, const std::string& body) {
    const httplib::Headers headers{{vandra::transports::kSerialHeader, "SIM2-CPP"},
                                   {vandra::transports::kSessionHeader, session}};
    auto result = client_->Post(path, headers, body, vandra::transports::kContentType);
    return result ? result->status : -1;
  }

  // Appends one wire frame per id, each with payload {1, 2} and timestamp 5, so batch({1, 2})
  // holds two frames.
  static std::string batch(std::initializer_list<std::uint16_t> ids) {
    std::string body;
    for (const auto id : ids) {
      vandra::transports::appendFrame(body, SharedMessage(id, {1, 2}, 5));
    }
    return body;
  }

  std::shared_ptr<RecordingHandler> handler_ = std::make_shared<RecordingHandler>();
  std::vector<std::string> paths_;
  std::unique_ptr<ZendelHttpServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(ServerTest, OneFactoryCallPerSessionAndMessagesInOrder) {
  EXPECT_EQ(post(vandra::transports::kStreamPath, "s1", batch({1, 2})), 204);
  // Reusing session s1 must reach the existing session rather than call the factory again.
  EXPECT_EQ(post(vandra::transports::kStreamPath, "s1", batch({3})), 204);
  ASSERT_EQ(paths_.size(), 1U);
  EXPECT_EQ(handler_->ids, (std::vector<std::uint16_t>{1, 2, 3}));
  const auto live = server_->connections();
  ASSERT_EQ(live.size(), 1U);
  EXPECT_EQ(live[0].device_serial, "SIM2-CPP");
  EXPECT_EQ(live[0].connection_id, paths_[0]);
  EXPECT_EQ(live[0].messages_received, 3U);
  // A close request ends the session: the handler gets one onConnectionClosed call and
  // connections() drops the session.
  EXPECT_EQ(post(vandra::transports::kClosePath, "s1", ""), 204);
  EXPECT_EQ(handler_->closed.load(), 1);
  EXPECT_TRUE(server_->connections().empty());
  // A post to s1 after its close starts a new session with a fresh connection id.
  EXPECT_EQ(post(vandra::transports::kStreamPath, "s1", batch({4})), 204);
  ASSERT_EQ(paths_.size(), 2U);
  EXPECT_NE(paths_[0], paths_[1]);
}

TEST_F(ServerTest, MalformedBodiesChangeNothing) {
  const std::string good = batch({1, 2});
  // Cutting the last byte leaves an incomplete frame, and "bad/id" is an invalid session id. Both
  // are refused before any session exists.
  EXPECT_EQ(post(vandra::transports::kStreamPath, "s1", good.substr(0, good.size() - 1)), 400);
  EXPECT_EQ(post(vandra::transports::kStreamPath, "bad/id", good), 400);
  EXPECT_TRUE(paths_.empty());
  EXPECT_TRUE(handler_->ids.empty());
  EXPECT_TRUE(server_->connections().empty());
}

TEST_F(ServerTest, StopEndsEverySessionAndJoinReturns) {
  EXPECT_EQ(post(vandra::transports::kStreamPath, "s1", batch({1})), 204);
  EXPECT_EQ(post(vandra::transports::kStreamPath, "s2", batch({1})), 204);
  server_->stop();
  server_->join();
  EXPECT_EQ(handler_->closed.load(), 2);
  EXPECT_TRUE(server_->connections().empty());
}

TEST(ServerStartup, PortInUseIsReported) {
  ZendelHttpServer::Config config;
  config.address = "127.0.0.1";
  config.port = 0;
  config.use_ssl = false;
  // A nullptr factory is enough because no request is sent. The second server then tries to bind
  // the port the first one holds.
  ZendelHttpServer first(config, nullptr);
  config.port = first.boundPort();
  ZendelHttpServer second(config, nullptr);
  EXPECT_EQ(second.boundPort(), -1);
  EXPECT_FALSE(second.startupError().empty());
}

}  // namespace
}  // namespace zendel::server
