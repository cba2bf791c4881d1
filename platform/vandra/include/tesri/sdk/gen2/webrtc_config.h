#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tesri::sdk {

// Where and how a WebRTC client meets its device.
struct WebRtcConfig {
  std::string signaling_url;
  std::string signaling_host;
  std::int32_t signaling_port = 8443;
  std::int32_t listen_port = 0;
  std::string stun;
  std::string turn;
  std::string turn_username;
  std::string turn_password;
  std::string auth_token;
  std::string room_id;
  std::string room_password;
  bool verify_server_certificates = true;
  std::string ca_root = "Public";
  bool enable_audio = true;
};

// Recent outgoing audio of a WebRTC client: the latest samples sent towards
// the device and their RMS level.
struct Waveform {
  std::vector<float> samples;
  float level = 0.0F;
};

}  // namespace tesri::sdk
