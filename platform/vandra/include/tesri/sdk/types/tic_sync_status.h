#pragma once

#include <optional>
#include <string>

#include "tesri/sdk/types/enums.h"

namespace tesri::sdk {

// State of the device's time synchronisation with a TicSync server.
struct TicSyncStatus {
  std::string server_id;
  std::string session_id;
  std::optional<ConnectionQuality> connection_quality;
  std::optional<SynchronizationStability> synchronization_stability;
};

}  // namespace tesri::sdk
