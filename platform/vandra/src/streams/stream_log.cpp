#include "streams/stream_log.h"

#include <cstdio>
#include <cstdlib>

namespace vandra::streams {

namespace {

bool debugEnabled() {
  static const bool enabled = [] {
    const char* value = std::getenv("VANDRA_DEBUG");
    return value != nullptr && *value != '\0' && *value != '0';
  }();
  return enabled;
}

}  // namespace

void logDebug(const std::string& text) {
  if (!debugEnabled()) return;
  std::fprintf(stderr, "[vandra debug] %s\n", text.c_str());
}

}  // namespace vandra::streams
