#pragma once

// Hooks around a run of deliveries. A processor thread of a stream data
// interface hands the records it has taken from its queue to the stream's
// function object one after the other; when hooks are installed, it calls
// `begin` before such a run and `end` after it, on the same thread. A binding
// uses them to take a language runtime's lock once per run instead of once
// per record. Runs are short (a bounded number of records), and no lock of
// the library is held while the hooks or the function objects run.

namespace zendel::oss {

struct DeliveryRunHooks {
  void (*begin)() = nullptr;
  void (*end)() = nullptr;
};

// Installs the hooks for every stream data interface of the process (both
// null: none). Thread-safe; runs already in progress finish with the hooks
// they began with.
void setDeliveryRunHooks(DeliveryRunHooks hooks);

}  // namespace zendel::oss
