#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "gen1/stream_event.h"

namespace vandra::gen1 {

// Process-wide tallies of stream events handed to observers and of events
// dropped (full queue, or a channel stopped with events still queued).
struct StreamCounters {
  std::array<std::atomic<std::uint64_t>, kEventKindCount> delivered{};
  std::array<std::atomic<std::uint64_t>, kEventKindCount> dropped{};

  void reset() {
    for (auto& count : delivered) count.store(0);
    for (auto& count : dropped) count.store(0);
  }
};

StreamCounters& streamCounters();

}  // namespace vandra::gen1
