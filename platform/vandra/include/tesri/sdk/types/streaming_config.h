#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "tesri/sdk/types/enums.h"
#include "tesri/sdk/types/extensions.h"

namespace tesri::sdk {

// Certificates used to secure a stream: fresh ephemeral ones, or those found
// under a local root directory.
struct StreamingSecurityOptions {
  bool use_ephemeral_certs = false;
  std::filesystem::path local_certs_root_path;
};

struct StreamingConfig {
  StreamingSecurityOptions security_options;
  std::string topic_prefix;
  std::string profile_name = "profile18";
  std::string profile_json;
  std::optional<ConfigExtension> extension;
  StreamingInterface streaming_interface = StreamingInterface::WifiStation;
  TimeSyncMode time_sync_mode = TimeSyncMode::NotEnabled;
  bool timecode_trigger = false;
  std::uint8_t tic_sync_role = 0;
  std::uint32_t tic_sync_port = 0;
  std::uint8_t low_latency = 0;
  std::uint32_t session_timeout_s = 20;
  std::int32_t rgb_isp_tuning_version = 1;
};

}  // namespace tesri::sdk
