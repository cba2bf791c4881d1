/*
 * Settings for starting a recording: which profile to use (a name, optional JSON text and an
 * extension block), plus the time-sync mode and the TicSync role and port, each with a default.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tesri/sdk/types/enums.h"
#include "tesri/sdk/types/extensions.h"

namespace tesri::sdk {

struct RecordingConfig {
  std::string profile_name = "profile8";
  std::string profile_json;
  std::optional<ConfigExtension> extension;
  TimeSyncMode time_sync_mode = TimeSyncMode::NotEnabled;
  bool timecode_trigger = false;
  std::uint8_t tic_sync_role = 0;
  std::uint32_t tic_sync_port = 0;
  std::uint8_t upload_after_recording = 0;
  std::int32_t rgb_isp_tuning_version = 1;
};

}  // namespace tesri::sdk
