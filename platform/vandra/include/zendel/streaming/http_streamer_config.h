#pragma once

// Where and how a second-generation device pushes its messages over HTTP(S).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zendel::streaming {

struct SslAuthentication {
  std::string certificate;
  std::string private_key;
  std::string key_password;
};

// Source of the client identity: a numeric key slot on the device, or a file.
using EndpointIdentitySource = std::variant<std::int32_t, std::filesystem::path>;

struct Endpoint {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  EndpointIdentitySource identitySource = std::int32_t{0};
  bool verify_server_certificates = true;
  std::optional<SslAuthentication> auth;
};

// Pacing of uploads from the device.
struct UploadPolicy {
  std::int64_t minBatchMessages = 1;
  std::int64_t maxBatchBytes = std::numeric_limits<std::int64_t>::max();
  std::int64_t bytesSent = 0;
  std::int64_t messagesSent = 0;
  std::vector<std::uint16_t> messageFilter;
  std::chrono::milliseconds flushInterval{1000};
  std::int32_t maxRetries = 2;
  std::int32_t parallelRequests = 1;
};

// A message type routed to a separate endpoint path.
struct MessageRoute {
  std::uint16_t messageType = 0;
  std::int32_t pathIndex = 0;
};

// Host name the HTTP streaming server announces over mDNS by default; the
// device streams to it unless told otherwise.
inline constexpr const char* kDefaultStreamingMdnsHost = "tesri-streaming";
inline constexpr int kDefaultStreamingPort = 6768;

inline std::string defaultStreamingUrl() {
  return std::string("https://") + kDefaultStreamingMdnsHost + ".local:" + std::to_string(kDefaultStreamingPort);
}

inline Endpoint defaultStreamerEndpoint() {
  Endpoint endpoint;
  endpoint.url = defaultStreamingUrl();
  endpoint.identitySource = std::int32_t{3};
  return endpoint;
}

struct HttpStreamerConfig {
  Endpoint endpoint = defaultStreamerEndpoint();
  UploadPolicy uploadPolicy;
  std::vector<MessageRoute> routes;
  bool compressPayloads = true;
  std::chrono::milliseconds connectTimeout{1000};
  std::chrono::milliseconds requestTimeout{10000};
  std::int64_t firstSequenceNumber = 0;
  std::int64_t clockOffsetNs = 0;
  bool dropWhenBehind = false;
  bool keepAlive = true;
  std::optional<std::string> userAgent;
  std::int32_t priority = 0;
};

}  // namespace zendel::streaming
