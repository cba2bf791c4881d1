#pragma once

#include <string>

#include "tesri/sdk/types.h"

namespace vandra::gen1 {

// The device's time-sync state for the given mode: a stable TicSync session
// when it takes part in one, an empty record otherwise.
tesri::sdk::TicSyncStatus ticSyncFor(tesri::sdk::TimeSyncMode mode, const std::string& serial);

}  // namespace vandra::gen1
