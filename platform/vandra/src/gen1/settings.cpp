/*
 * Stores the process-wide settings in a lazily built function-local static: the log level as an
 * atomic, and the ADB path as a string under its own mutex. Each getter returns the value from the
 * latest setter call, or Info and an empty path before any setter call.
 */
#include "gen1/settings.h"

#include <atomic>
#include <mutex>

#include "tesri/sdk/types/settings.h"

namespace tesri::sdk {
namespace {

struct ProcessSettings {
  std::atomic<mirel::logging::Level> logLevel{mirel::logging::Level::Info};
  std::mutex adbPathMutex;
  std::string adbPath;
};

ProcessSettings& processSettings() {
  static ProcessSettings instance;
  return instance;
}

}  // namespace

void setLogLevel(mirel::logging::Level level) {
  // Relaxed ordering is enough: the level is a standalone value, and no other data is published
  // along with it.
  processSettings().logLevel.store(level, std::memory_order_relaxed);
}

void setDefaultAdbPath(const std::string& path) {
  ProcessSettings& s = processSettings();
  const std::lock_guard<std::mutex> lock(s.adbPathMutex);
  s.adbPath = path;
}

namespace settings {

mirel::logging::Level currentLogLevel() {
  return processSettings().logLevel.load(std::memory_order_relaxed);
}

std::string defaultAdbPath() {
  ProcessSettings& s = processSettings();
  const std::lock_guard<std::mutex> lock(s.adbPathMutex);
  return s.adbPath;
}

}  // namespace settings
}  // namespace tesri::sdk
