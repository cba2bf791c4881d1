/*
 * Keeps process-wide tables keyed by device serial, all guarded by one mutex: the push settings
 * the simulator control gives a device, weak references to registered HTTP pushers, and the final
 * statistics of pushers that ended. pushStatistics reports only serials passed to registerPusher.
 * For each one it gives the current stats of a pusher that is still alive, or else the stats saved
 * by rememberEndedPusher. A later registerPusher for the same serial replaces the earlier pusher.
 */
#include "transports/push_registry.h"

#include <map>
#include <mutex>

namespace vandra::transports {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, DevicePushSettings> settings;
  // Weak, so the registry never keeps a pusher alive; once one expires, its serial is reported
  // from ended instead.
  std::map<std::string, std::weak_ptr<HttpPusher>> pushers;
  std::map<std::string, HttpPushStats> ended;
};

Registry& registry() {
  // Never destroyed: streaming threads may still use it while the process exits.
  static auto* const instance = new Registry();
  return *instance;
}

}  // namespace

void setDevicePushSettings(const std::string& serial, const DevicePushSettings& settings) {
  auto& r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  r.settings[serial] = settings;
}

DevicePushSettings devicePushSettings(const std::string& serial) {
  auto& r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  const auto found = r.settings.find(serial);
  // An unknown serial gets default settings, so caFile is empty.
  return found == r.settings.end() ? DevicePushSettings{} : found->second;
}

void clearDevicePushSettings() {
  auto& r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  r.settings.clear();
  // Registered pushers stay in their table; after this an expired pusher's serial drops out of
  // pushStatistics, because its ended entry is gone.
  r.ended.clear();
}

void registerPusher(const std::shared_ptr<HttpPusher>& pusher) {
  auto& r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  r.pushers[pusher->serial()] = pusher;
}

std::vector<std::pair<std::string, HttpPushStats>> pushStatistics() {
  auto& r = registry();
  std::vector<std::pair<std::string, std::shared_ptr<HttpPusher>>> live;
  std::vector<std::pair<std::string, HttpPushStats>> out;
  {
    const std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& entry : r.pushers) {
      // Locking keeps the pusher alive, so its stats() can be read after the registry mutex is
      // released.
      if (auto pusher = entry.second.lock()) {
        live.emplace_back(entry.first, std::move(pusher));
      } else {
        const auto ended = r.ended.find(entry.first);
        if (ended != r.ended.end()) {
          out.emplace_back(entry.first, ended->second);
        }
      }
    }
  }
  // Read outside the mutex, so a pusher's stats() never runs under the registry lock; live entries
  // therefore follow the ended ones in the result.
  for (const auto& entry : live) {
    out.emplace_back(entry.first, entry.second->stats());
  }
  return out;
}

void rememberEndedPusher(const HttpPusher& pusher) {
  auto& r = registry();
  // Taken before locking, for the same reason as in pushStatistics.
  const auto stats = pusher.stats();
  const std::lock_guard<std::mutex> lock(r.mutex);
  r.ended[pusher.serial()] = stats;
}

}  // namespace vandra::transports
