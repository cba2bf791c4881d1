/*
 * A timestamped raw sensor value plus the LED current and integration time that produced it.
 */
#pragma once

#include <cstdint>

namespace velkin::tools::data_provider {

// One photoplethysmography sample.
struct PpgData {
  std::int64_t capture_timestamp_ns = 0;
  std::int32_t value = 0;
  float led_current_ma = 0.0F;
  float integration_time_us = 0.0F;
};

}  // namespace velkin::tools::data_provider
