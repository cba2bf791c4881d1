#include <mutex>
#include <utility>

#include "gen2/streaming_hooks.h"
#include "transports/streaming_transport.h"

namespace vandra::sim {

namespace {
// Every simulated device streams through the library's own transport unless
// a caller installs another.
struct TransportSlot {
  std::mutex mutex;
  std::shared_ptr<Gen2StreamingTransport> transport = transports::makeStreamingTransport();
};

TransportSlot& slot() {
  // Leaked on purpose: read until process exit, whatever the order of static
  // destruction.
  static auto* const instance = new TransportSlot();
  return *instance;
}
}  // namespace

void setGen2StreamingTransport(std::shared_ptr<Gen2StreamingTransport> transport) {
  auto& s = slot();
  const std::lock_guard<std::mutex> lock(s.mutex);
  s.transport = std::move(transport);
}

std::shared_ptr<Gen2StreamingTransport> gen2StreamingTransport() {
  auto& s = slot();
  const std::lock_guard<std::mutex> lock(s.mutex);
  return s.transport;
}

}  // namespace vandra::sim
