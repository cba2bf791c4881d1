/*
 * Keeps the process-wide log level in a function-local atomic starting at Info, readable and
 * settable from any thread.
 */
#include <atomic>

#include "zendel/sdk/log.h"

namespace zendel::sdk {

namespace {
std::atomic<mirel::logging::Level>& currentLevel() {
  static std::atomic<mirel::logging::Level> level{mirel::logging::Level::Info};
  return level;
}
}  // namespace

void setLogLevel(mirel::logging::Level level) { currentLevel().store(level); }

mirel::logging::Level logLevel() { return currentLevel().load(); }

}  // namespace zendel::sdk
