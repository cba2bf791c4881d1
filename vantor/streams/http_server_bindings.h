#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "zendel/server/return_path.h"

namespace tesri::vantor {

// Python's view of the clock of the latest device connection of the servers
// built with it. The factory records each new connection; the reference is
// held weakly, so once that connection has ended the methods report "not
// connected" (instead of reaching a return path that is gone) until the next
// connection arrives.
class TimeSyncRef {
 public:
  // Called by the connection handler factory, without the interpreter lock.
  void record(zendel::IZendelReturnPath& returnPath);

  bool isConnected() const;
  bool isValid() const;
  // Device time for a local steady-clock time; throws std::runtime_error
  // "Not connected" when no live connection is recorded.
  std::int64_t remoteTimestampNsFromLocal(std::int64_t localNs) const;
  double computeLatencyMs(std::int64_t captureTimestampNs) const;

 private:
  // The recorded return path while its connection is open; with mutex_ held.
  std::shared_ptr<zendel::IZendelReturnPath> liveLocked() const;

  mutable std::mutex mutex_;
  std::weak_ptr<zendel::IZendelReturnPath> returnPath_;
};

}  // namespace tesri::vantor
