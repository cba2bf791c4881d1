#include <mutex>
#include <utility>

#include "sim/gen2_streaming_hooks.h"

namespace vandra::sim {

namespace {
struct TransportSlot {
  std::mutex mutex;
  std::shared_ptr<Gen2StreamingTransport> transport;
};

TransportSlot& slot() {
  // Leaked on purpose: registered from static initialisers of other files and
  // read until process exit, whatever the order of static destruction.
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
