#pragma once

#include "mirel/logging/level.h"

namespace zendel::sdk {

// Sets the log level of the second-generation part of the library for the
// whole process.
void setLogLevel(mirel::logging::Level level);

// The level set last (Info until changed).
mirel::logging::Level logLevel();

}  // namespace zendel::sdk
