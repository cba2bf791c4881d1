#pragma once

#include <cstdint>

namespace mirel::logging {

// Verbosity of the library's log output, from silent to most detailed.
enum class Level : std::int32_t {
  Disabled = 0,
  Error = 1,
  Warning = 2,
  Info = 3,
  Debug = 4,
  Trace = 5,
};

}  // namespace mirel::logging
