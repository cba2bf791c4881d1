/*
 * Starts streaming sessions for simulated second-generation devices. Each start() checks its
 * configuration, then builds a session that runs a realtime MessageSource for the device's serial
 * and hands every message to an HttpPusher or to the device's WebRTC room membership. Every
 * session is also kept as a weak pointer in a process-wide list. The first session added installs
 * an exit handler that halts whichever sessions are still alive. A session halts again when it is
 * destroyed, and stops its source before anything the source feeds.
 */
#include "transports/streaming_transport.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include <openssl/ssl.h>

#include "streams/message_source.h"
#include "tesri/sdk/types/error_code.h"
#include "transports/http_push.h"
#include "transports/push_registry.h"
#include "transports/webrtc_rooms.h"
#include "zendel/server/default_certs.h"

namespace vandra::transports {
namespace {

using zendel::sdk::Error;
using zendel::sdk::Result;
using SessionResult = Result<std::shared_ptr<sim::Gen2StreamingSession>>;

// start() returns this and it is converted there to SessionResult, carrying the BadArgument code.
Error badArgument(std::string message) {
  return Error{static_cast<std::int32_t>(tesri::sdk::ErrorCode::BadArgument), std::move(message)};
}

// Sessions of both kinds build their source from this config, keyed only by the device's serial.
streams::MessageSourceConfig sourceConfig(const std::string& serial) {
  streams::MessageSourceConfig config;
  config.deviceSerial = serial;
  config.realtime = true;
  return config;
}

// A device stream that can be halted at process exit.
class Haltable {
 public:
  virtual ~Haltable() = default;
  // Stops the stream's threads; the object stays valid.
  virtual void halt() = 0;
};

// Device streams still running when the process exits (their devices were
// never stopped) are halted from an exit handler, before the library's
// statics go away.
struct LiveStreams {
  std::mutex mutex;
  std::vector<std::weak_ptr<Haltable>> streams;
};

// Created on the first call through the thread-safe initialisation of a function-local static, so
// trackStream() and the exit handler reach the same registry.
LiveStreams& liveStreams() {
  static auto* const instance = new LiveStreams();  // never destroyed, see above
  return *instance;
}

// Strong references are collected under the lock and the streams are halted after it is released,
// so a slow halt() never blocks trackStream(). The shared_ptrs keep each stream alive through its
// halt even if its last other owner lets go of it meanwhile. Expired entries are skipped.
void haltLiveStreams() {
  std::vector<std::shared_ptr<Haltable>> live;
  {
    auto& registry = liveStreams();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    for (const auto& weak : registry.streams) {
      if (auto stream = weak.lock()) {
        live.push_back(std::move(stream));
      }
    }
  }
  for (const auto& stream : live) {
    stream->halt();
  }
}

// Each call first prunes entries whose stream is gone, so the list holds only live streams. With
// three tracked and two since destroyed, the next call leaves one plus the new stream. call_once
// registers the exit handler once per process.
void trackStream(const std::shared_ptr<Haltable>& stream) {
  static std::once_flag exitHandler;
  std::call_once(exitHandler, [] {
    // Exit handlers run in the reverse order of their registration: OpenSSL,
    // which the pushers use, registers its clean-up when it is initialised,
    // so it is initialised first and cleans up only after the streams halted.
    OPENSSL_init_ssl(0, nullptr);
    std::atexit(haltLiveStreams);
  });
  auto& registry = liveStreams();
  const std::lock_guard<std::mutex> lock(registry.mutex);
  registry.streams.erase(std::remove_if(registry.streams.begin(), registry.streams.end(),
                                        [](const std::weak_ptr<Haltable>& w) { return w.expired(); }),
                         registry.streams.end());
  registry.streams.push_back(stream);
}

// The source's callback holds a raw pointer to the pusher. pusher_ is declared before source_, so
// it is destroyed after it, and the destructor halts both before either goes away.
class HttpStreamingSession final : public sim::Gen2StreamingSession, public Haltable {
 public:
  HttpStreamingSession(const std::string& serial, HttpPushOptions options)
      : pusher_(std::make_shared<HttpPusher>(std::move(options))) {
    registerPusher(pusher_);
    auto* pusher = pusher_.get();
    source_ = std::make_unique<streams::MessageSource>(sourceConfig(serial),
                                                       [pusher](const zendel::SharedMessage& m) { pusher->push(m); });
    source_->start();
  }

  ~HttpStreamingSession() override {
    halt();
    rememberEndedPusher(*pusher_);
  }

  // The source stops before the pusher. For a session the exit handler already halted, this runs a
  // second time from the destructor.
  void halt() override {
    source_->stop();
    pusher_->stop();
  }

 private:
  std::shared_ptr<HttpPusher> pusher_;
  std::unique_ptr<streams::MessageSource> source_;
};

// The source's callback holds a raw pointer to the membership, so the destructor stops the source
// before releasing the membership. Releasing it leaves the room, which unlinks the room's clients
// and tells each linked one that the device left.
class WebRtcStreamingSession final : public sim::Gen2StreamingSession, public Haltable {
 public:
  WebRtcStreamingSession(const std::string& serial, std::unique_ptr<RoomDeviceMembership> membership)
      : membership_(std::move(membership)) {
    auto* room = membership_.get();
    source_ = std::make_unique<streams::MessageSource>(sourceConfig(serial),
                                                       [room](const zendel::SharedMessage& m) { room->publish(m); });
    source_->start();
  }

  ~WebRtcStreamingSession() override {
    halt();
    membership_.reset();
  }

  void halt() override { source_->stop(); }

 private:
  std::unique_ptr<RoomDeviceMembership> membership_;
  std::unique_ptr<streams::MessageSource> source_;
};

bool hasHttpScheme(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

class StreamingTransport final : public sim::Gen2StreamingTransport {
 public:
  // The scheme check runs first, then endpointUrlProblem(). A client certificate is taken only
  // when one is configured, and it must pass clientIdentityProblem(). The CA file comes from the
  // device's push settings, or else from the default server certificates for the security options,
  // or else stays empty. The source already runs before trackStream() is called.
  SessionResult start(const sim::Gen2StreamingDevice& device, const zendel::sdk::HttpStreamingConfig& config) override {
    const auto& endpoint = config.advanced_config.endpoint;
    if (!hasHttpScheme(endpoint.url)) {
      return badArgument("streaming endpoint URL must start with http:// or https://: " + endpoint.url);
    }
    if (const std::string problem = endpointUrlProblem(endpoint.url); !problem.empty()) {
      return badArgument(problem);
    }
    HttpPushOptions options;
    options.serial = device.serial;
    options.url = endpoint.url;
    options.verifyServerCertificate = endpoint.verify_server_certificates;
    options.headers = endpoint.headers;
    options.batchPeriodMs = config.batch_period_ms;
    options.keepStreamingOnDisconnection = config.keep_streaming_on_disconnection;
    if (endpoint.auth && !endpoint.auth->certificate.empty()) {
      // The endpoint's client certificate, presented to a server that asks for one.
      options.clientCertificate = endpoint.auth->certificate;
      options.clientKey = endpoint.auth->private_key;
      options.clientKeyPassword = endpoint.auth->key_password;
      if (const std::string problem = clientIdentityProblem(options); !problem.empty()) {
        return badArgument("streaming endpoint client certificate: " + problem);
      }
    }
    options.caFile = devicePushSettings(device.serial).caFile;
    if (options.caFile.empty()) {
      if (const auto certs = zendel::sdk::getDefaultServerCerts(config.security_options)) {
        options.caFile = certs->ca_root;
      }
    }
    auto session = std::make_shared<HttpStreamingSession>(device.serial, std::move(options));
    trackStream(session);
    return std::shared_ptr<sim::Gen2StreamingSession>(std::move(session));
  }

  SessionResult start(const sim::Gen2StreamingDevice& device,
                      const zendel::sdk::WebRtcStreamingConfig& config) override {
    // A null membership means the room already has a device, and then no session is created.
    auto membership = joinRoomAsDevice(config.room, config.room_password, device.serial);
    if (!membership) {
      return Error{static_cast<std::int32_t>(tesri::sdk::ErrorCode::AlreadyInProgress),
                   "another device is already streaming in room " + config.room};
    }
    auto session = std::make_shared<WebRtcStreamingSession>(device.serial, std::move(membership));
    trackStream(session);
    return std::shared_ptr<sim::Gen2StreamingSession>(std::move(session));
  }

  // Searches pushStatistics() linearly by serial and returns 0 for a serial with no entry.
  std::uint64_t messagesDropped(const std::string& serial) const override {
    for (const auto& entry : pushStatistics()) {
      if (entry.first == serial) return entry.second.messagesDropped;
    }
    return 0;
  }
};

}  // namespace

std::shared_ptr<sim::Gen2StreamingTransport> makeStreamingTransport() {
  return std::make_shared<StreamingTransport>();
}

}  // namespace vandra::transports

// Halts every live stream now, as the exit handler would. The sessions stay valid objects.
void vandra::sim::haltGen2Streams() { vandra::transports::haltLiveStreams(); }
