#include "streams/delivery_hooks_internal.h"

#include <atomic>

namespace vandra::streams {

namespace {

// The installed pair; replaced as a whole, never freed (a handful at most).
std::atomic<const zendel::oss::DeliveryRunHooks*> installedHooks{nullptr};

}  // namespace

const zendel::oss::DeliveryRunHooks* deliveryRunHooks() {
  return installedHooks.load(std::memory_order_acquire);
}

}  // namespace vandra::streams

namespace zendel::oss {

void setDeliveryRunHooks(DeliveryRunHooks hooks) {
  const DeliveryRunHooks* next = nullptr;
  if (hooks.begin != nullptr || hooks.end != nullptr) {
    next = new DeliveryRunHooks(hooks);  // intentionally kept for the process's life
  }
  vandra::streams::installedHooks.store(next, std::memory_order_release);
}

}  // namespace zendel::oss
