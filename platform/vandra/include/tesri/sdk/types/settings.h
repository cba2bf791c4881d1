#pragma once

#include <string>

#include "mirel/logging/level.h"

namespace tesri::sdk {

// Process-wide log level of the first-generation library.
void setLogLevel(mirel::logging::Level level);

// ADB executable used by device clients whose configuration names none.
// Stays set for the life of the process.
void setDefaultAdbPath(const std::string& path);

}  // namespace tesri::sdk
