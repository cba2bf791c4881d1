#pragma once

#include <string>

namespace vandra::streams {

// Debug-level diagnostics of the stream machinery (dropped messages, failed
// callbacks). Written to standard error when debug logging is on.
void logDebug(const std::string& text);

}  // namespace vandra::streams
