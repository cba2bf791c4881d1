/*
 * Builds the simulator's fixed TicSync status: in either TicSync mode a Good, Stable session whose
 * server id is the device's serial when it serves; otherwise a default status.
 */
#include "gen1/tic_sync.h"

namespace vandra::gen1 {

using namespace tesri::sdk;

TicSyncStatus ticSyncFor(TimeSyncMode mode, const std::string& serial) {
  TicSyncStatus status;
  if (mode == TimeSyncMode::TicSyncClient || mode == TimeSyncMode::TicSyncServer) {
    status.server_id = mode == TimeSyncMode::TicSyncServer ? serial : "ticsync-server";
    status.session_id = "ticsync-session-1";
    status.connection_quality = ConnectionQuality::Good;
    status.synchronization_stability = SynchronizationStability::Stable;
  }
  return status;
}

}  // namespace vandra::gen1
