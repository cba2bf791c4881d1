#pragma once

#include <cstdint>

namespace velkin::tools::data_provider {

struct BarometerData {
  std::int64_t capture_timestamp_ns = 0;
  double temperature = 0.0;  // degrees Celsius
  double pressure = 0.0;     // pascal
};

}  // namespace velkin::tools::data_provider
