#pragma once

#include "gen1/stream_event.h"

namespace vandra::gen1 {

// A receiver of a device's stream (a subscribed client's delivery channel).
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Whether events of this kind are wanted at all (skips producing them).
  virtual bool wants(EventKind kind) const = 0;
  // Queues the event; never blocks on delivery.
  virtual void deliver(const StreamEvent& event) = 0;
};

}  // namespace vandra::gen1
