#pragma once

#include <string>

namespace vandra::streams {

// Debug-level diagnostics of the stream machinery (dropped messages, failed
// callbacks). Written to standard error when debug logging is on.
void logDebug(const std::string& text);

// A warning for the script (samples dropped, an endpoint out of reach):
// one line on standard error, unless the log level is below Warning.
void logWarning(const std::string& text);

}  // namespace vandra::streams
