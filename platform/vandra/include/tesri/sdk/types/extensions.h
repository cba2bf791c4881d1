#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tesri::sdk {

// Device-side tuning blocks that travel inside configurations and profiles.
// Callers never read them; they are carried along unchanged by every copy so
// that a configuration read from a device and written back keeps them.

// Fixed-size calibration blocks are kept as raw 64-bit words.
struct SensorTuningBlock {
  std::array<std::uint64_t, 11> words{};
};

struct ExposureWindow {
  std::array<std::uint64_t, 3> words{};
};

struct RateLimit {
  std::array<std::uint64_t, 2> words{};
  std::uint32_t flags = 0;
};

struct ConfigExtension {
  std::string name;
  std::string payload;
  std::uint64_t sensorMask = 0;
  std::uint64_t rateMask = 0;
  std::uint64_t reservedA = 0;
  std::uint64_t reservedB = 0;
  ExposureWindow exposure;
  std::uint64_t startDelayNs = 0;
  std::uint64_t maxDurationNs = 0;
  RateLimit rateLimit;
  SensorTuningBlock slamTuning;
  SensorTuningBlock rgbTuning;
  SensorTuningBlock eyeTrackTuning;
  std::uint8_t version = 0;
};

// A recording profile offered by a device.
struct SensorsProfile {
  std::string name;
  std::string description;
  std::string json;
  std::optional<ConfigExtension> extension;
};

struct ChannelOverride {
  std::uint8_t enabled = 0;
  std::string channel;
  std::uint16_t port = 0;
};

struct PeerEntry {
  std::array<std::uint64_t, 2> address{};
  std::string name;
  std::string token;
};

struct RelaySettings {
  std::uint8_t enabled = 0;
  std::uint32_t retryMs = 0;
  std::uint32_t timeoutMs = 0;
  std::string host;
  std::string path;
  std::uint32_t window = 0;
};

struct TransportIdentity {
  std::uint8_t enabled = 0;
  std::string certificate;
  std::string privateKey;
  std::string caBundle;
  std::string serverName;
  std::string cipherList;
  std::uint8_t verifyPeer = 0;
};

struct SubscriptionExtensionA {
  std::uint8_t flagA = 0;
  std::uint8_t flagB = 0;
  std::uint8_t flagC = 0;
  std::uint8_t flagD = 0;
  std::uint8_t flagE = 0;
  ChannelOverride primaryChannel;
  ChannelOverride secondaryChannel;
  std::vector<PeerEntry> peers;
  std::uint8_t peerMode = 0;
  std::optional<RelaySettings> relay;
  std::uint32_t bufferBytes = 0;
  TransportIdentity identity;
  std::uint8_t modeA = 0;
  std::uint8_t modeB = 0;
  std::uint8_t modeC = 0;
  std::vector<std::string> tags;
};

struct EndpointHint {
  std::string host;
  std::uint16_t port = 0;
};

struct SubscriptionExtensionB {
  std::uint8_t enabled = 0;
  EndpointHint endpoint;
  std::uint8_t modeA = 0;
  std::uint8_t modeB = 0;
  std::uint8_t modeC = 0;
  std::array<std::uint64_t, 3> session{};
  std::uint8_t version = 0;
};

}  // namespace tesri::sdk
