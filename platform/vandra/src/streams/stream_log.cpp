/*
 * Writes one line of diagnostics to standard error when the library's log level reaches the
 * message's level, judged by comparing the levels as integers.
 */
#include "streams/stream_log.h"

#include <cstdio>

#include "zendel/sdk/log.h"

namespace vandra::streams {

void logDebug(const std::string& text) {
  if (static_cast<int>(zendel::sdk::logLevel()) < static_cast<int>(mirel::logging::Level::Debug)) return;
  std::fprintf(stderr, "[vandra debug] %s\n", text.c_str());
}

void logWarning(const std::string& text) {
  if (static_cast<int>(zendel::sdk::logLevel()) < static_cast<int>(mirel::logging::Level::Warning)) return;
  std::fprintf(stderr, "%s\n", text.c_str());
  // Flushed so the warning is out before the call returns, whatever buffering standard error has.
  std::fflush(stderr);
}

}  // namespace vandra::streams
