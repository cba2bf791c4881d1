#pragma once

// A GNSS fix, or a location reported by a companion phone.

#include <cstdint>
#include <string>
#include <vector>

namespace velkin::tools::data_provider {

struct GpsData {
  std::int64_t capture_timestamp_ns = 0;
  std::int64_t utc_time_ms = 0;
  std::string provider;
  float latitude = 0.0F;          // degrees
  float longitude = 0.0F;         // degrees
  float altitude = 0.0F;          // metres
  float accuracy = 0.0F;          // horizontal, metres
  float verticalAccuracy = 0.0F;  // metres
  float speed = 0.0F;             // m/s
  // The receiver's own sentences for this fix.
  std::vector<std::string> raw_data;
};

}  // namespace velkin::tools::data_provider
