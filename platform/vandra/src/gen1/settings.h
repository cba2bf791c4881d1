#pragma once

#include <string>

#include "mirel/logging/level.h"

// Read side of the process-wide first-generation settings, for the library's
// own code and the simulator control module.
namespace tesri::sdk::settings {

// The level last given to setLogLevel (Info until then).
mirel::logging::Level currentLogLevel();

// The path last given to setDefaultAdbPath (empty until then: use the ADB
// found on the system's search path).
std::string defaultAdbPath();

}  // namespace tesri::sdk::settings
