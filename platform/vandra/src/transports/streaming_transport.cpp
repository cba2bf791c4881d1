// The transport behind simulated second-generation devices: on
// start_streaming a device pushes its messages to an HTTP(S) endpoint or
// publishes them in its WebRTC room.

#include <memory>

#include "sim/gen2_streaming_hooks.h"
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

Error badArgument(std::string message) {
  return Error{static_cast<std::int32_t>(tesri::sdk::ErrorCode::BadArgument), std::move(message)};
}

streams::MessageSourceConfig sourceConfig(const std::string& serial) {
  streams::MessageSourceConfig config;
  config.deviceSerial = serial;
  config.realtime = true;
  return config;
}

class HttpStreamingSession final : public sim::Gen2StreamingSession {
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
    source_.reset();
    pusher_->stop();
    rememberEndedPusher(*pusher_);
  }

 private:
  std::shared_ptr<HttpPusher> pusher_;
  std::unique_ptr<streams::MessageSource> source_;
};

class WebRtcStreamingSession final : public sim::Gen2StreamingSession {
 public:
  WebRtcStreamingSession(const std::string& serial, std::unique_ptr<RoomDeviceMembership> membership)
      : membership_(std::move(membership)) {
    auto* room = membership_.get();
    source_ = std::make_unique<streams::MessageSource>(sourceConfig(serial),
                                                       [room](const zendel::SharedMessage& m) { room->publish(m); });
    source_->start();
  }

  ~WebRtcStreamingSession() override {
    source_.reset();
    membership_.reset();
  }

 private:
  std::unique_ptr<RoomDeviceMembership> membership_;
  std::unique_ptr<streams::MessageSource> source_;
};

bool hasHttpScheme(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

class StreamingTransport final : public sim::Gen2StreamingTransport {
 public:
  SessionResult start(const sim::Gen2StreamingDevice& device, const zendel::sdk::HttpStreamingConfig& config) override {
    const auto& endpoint = config.advanced_config.endpoint;
    if (!hasHttpScheme(endpoint.url)) {
      return badArgument("streaming endpoint URL must start with http:// or https://: " + endpoint.url);
    }
    HttpPushOptions options;
    options.serial = device.serial;
    options.url = endpoint.url;
    options.verifyServerCertificate = endpoint.verify_server_certificates;
    options.headers = endpoint.headers;
    options.batchPeriodMs = config.batch_period_ms;
    options.keepStreamingOnDisconnection = config.keep_streaming_on_disconnection;
    options.caFile = devicePushSettings(device.serial).caFile;
    if (options.caFile.empty()) {
      if (const auto certs = zendel::sdk::getDefaultServerCerts(config.security_options)) {
        options.caFile = certs->ca_root;
      }
    }
    return std::shared_ptr<sim::Gen2StreamingSession>(
        std::make_shared<HttpStreamingSession>(device.serial, std::move(options)));
  }

  SessionResult start(const sim::Gen2StreamingDevice& device,
                      const zendel::sdk::WebRtcStreamingConfig& config) override {
    auto membership = joinRoomAsDevice(config.room, config.room_password, device.serial);
    if (!membership) {
      return Error{static_cast<std::int32_t>(tesri::sdk::ErrorCode::AlreadyInProgress),
                   "another device is already streaming in room " + config.room};
    }
    return std::shared_ptr<sim::Gen2StreamingSession>(
        std::make_shared<WebRtcStreamingSession>(device.serial, std::move(membership)));
  }
};

const bool registered = [] {
  sim::setGen2StreamingTransport(std::make_shared<StreamingTransport>());
  return true;
}();

}  // namespace
}  // namespace vandra::transports
