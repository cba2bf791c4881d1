#pragma once

// A recording stored on a device, as listed by second-generation devices.

#include <cstdint>
#include <string>

namespace tesri::sdk {

struct RecordingInfo {
  std::string name;
  std::uint64_t size;
  std::string metadata;
};

}  // namespace tesri::sdk
