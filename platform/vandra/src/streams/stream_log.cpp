#include "streams/stream_log.h"

#include <cstdio>

#include "zendel/sdk/log.h"

namespace vandra::streams {

void logDebug(const std::string& text) {
  if (static_cast<int>(zendel::sdk::logLevel()) < static_cast<int>(mirel::logging::Level::Debug)) return;
  std::fprintf(stderr, "[vandra debug] %s\n", text.c_str());
}

}  // namespace vandra::streams
