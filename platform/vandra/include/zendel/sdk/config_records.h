/*
 * Plain value records with member defaults and no behaviour beyond DeviceTarget::empty(). The HTTP
 * and WebRTC streaming configs carry the same profile name and JSON, optional IMU and camera rates
 * and optional time-domain mapping, but default to different streaming interfaces.
 * DeviceSessionState bundles a RecordingState and a StreamingInfo, and the enums pin explicit
 * 32-bit values.
 */
#pragma once

// Value records exchanged with second-generation devices: client, streaming,
// recording and profile configuration, and what a device reports back.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zendel/streaming/http_streamer_config.h"
#include "zendel_proto/device_protocol.h"

namespace zendel::sdk {

// mDNS host name of the HTTP streaming server; part of the default streaming URL.
inline constexpr const char* kDefaultStreamingMdnsHost = streaming::kDefaultStreamingMdnsHost;

// Each enum fixes its underlying type and every value explicitly, so the integers they convert to
// do not depend on member order.
enum class ConnectionState : std::int32_t { CONNECTED = 0, DISCONNECTED = 1 };
enum class TimeDomainMappingMode : std::int32_t { BROADCASTER = 0, RECEIVER = 1 };
enum class ProfileType : std::int32_t { UNDEFINED = 0, RECORDING = 1, STREAMING = 2 };
enum class FileConflictAction : std::int32_t { UNDEFINED = 0, KEEP_BOTH = 1, REPLACE = 2, STOP = 3 };

struct DeviceClientConfig {
  std::optional<std::string> adb_path;
  bool useWirelessAdb = false;
  std::int32_t reconnection_attempts = 2;
  bool preferUsb = false;
  bool verboseTransport = false;
  std::int16_t monitorIntervalS = 0;
  bool enable_device_monitoring = false;
};

// The defaults describe a broadcaster on channel 0 with id 0 at 2.0 Hz, with cross-device camera
// sync off and a zero microsecond offset.
struct TimeDomainMappingConfig {
  TimeDomainMappingMode mode = TimeDomainMappingMode::BROADCASTER;
  std::uint32_t channel_number = 0;
  std::uint32_t broadcaster_id = 0;
  float rate_hz = 2.0F;
  bool cross_device_camera_sync = false;
  std::int32_t cross_device_camera_sync_offset_us = 0;
};

struct StreamingSecurityOptions {
  bool useEphemeralCerts = false;
  std::filesystem::path localCertsRootPath;
};

struct HttpStreamingConfig {
  std::string profile_name;
  std::string profile_json;
  std::string streaming_cert_name;
  // Defaults to USB_NCM, whereas WebRtcStreamingConfig defaults to WIFI_STA.
  zendel_proto::StreamingInterface streaming_interface = zendel_proto::USB_NCM;
  StreamingSecurityOptions security_options;
  streaming::HttpStreamerConfig advanced_config;
  // Left empty, the record specifies no IMU or camera rate; only a set value carries one.
  std::optional<std::int32_t> imuRateHz;
  std::optional<std::int32_t> cameraRateHz;
  bool keep_streaming_on_disconnection = false;
  std::int32_t batch_period_ms = 0;
  std::int32_t queueDepth = 10;
  std::vector<std::uint16_t> disabledMessageTypes;
  // Empty means no mapping config is given; when engaged, any field not set keeps its
  // TimeDomainMappingConfig default.
  std::optional<TimeDomainMappingConfig> time_domain_mapping_config;
};

struct WebRtcStunServer {
  std::string url;
};

struct WebRtcTurnServer {
  std::string url;
  std::string username;
  std::string credential;
};

struct WebRtcStreamingConfig {
  std::string profile_name;
  std::string profile_json;
  zendel_proto::StreamingInterface streaming_interface = zendel_proto::WIFI_STA;
  std::string signaling_url;
  std::string auth_token;
  // Non-empty by default, unlike room_password.
  std::string room = "default";
  std::string room_password;
  std::vector<WebRtcStunServer> stun_servers;
  std::vector<WebRtcTurnServer> turn_servers;
  std::int32_t pcie_batch_period_ms = 10;
  std::optional<std::int32_t> imuRateHz;
  std::optional<std::int32_t> cameraRateHz;
  std::optional<TimeDomainMappingConfig> time_domain_mapping_config;
};

struct StreamingCertsPem {
  std::string root_ca_cert;
  std::string publisher_cert;
  std::string publisher_key;
  std::string key_password;
  std::string cert_name;
};

struct RecordingConfig {
  std::string profile_name;
  std::string custom_profile;
  zendel_proto::RecordingMetadata metadata{nullptr, false};
  std::string recording_name;
  zendel_proto::RecordingType recording_type = zendel_proto::RECORDING_TYPE_PROTOTYPE;
  std::optional<TimeDomainMappingConfig> time_domain_mapping_config;
};

struct RecordingState {
  bool is_recording = false;
  std::optional<std::string> recording_name;
  std::optional<std::uint64_t> start_time_ms;
  std::optional<std::string> profile_name;
};

struct StreamingInfo {
  bool is_streaming = false;
  std::optional<std::uint64_t> start_time_ms;
  std::optional<std::string> profile_name;
  std::optional<std::string> streaming_interface;
};

struct DeviceSessionState {
  RecordingState recording;
  StreamingInfo streaming;
};

struct RecordingProfile {
  std::string name;
  std::string description;
  ProfileType type = ProfileType::UNDEFINED;
};

struct DataFlowProfileList {
  std::string hash;
  std::vector<RecordingProfile> profiles;
};

struct DeviceTarget {
  // A default-constructed target has an empty ip and serial and viaUsb false, so empty() is true.
  DeviceTarget() = default;
  // Takes both strings by value and moves them in; viaUsb stays false.
  DeviceTarget(std::string ipIn, std::string serialIn) : ip(std::move(ipIn)), serial(std::move(serialIn)) {}

  // Looks only at ip and serial: a default target with viaUsb set to true but no ip or serial
  // still returns true here.
  bool empty() const { return ip.empty() && serial.empty(); }

  std::string ip;
  std::string serial;
  bool viaUsb = false;
};

}  // namespace zendel::sdk
