#pragma once

#include "zendel/oss/delivery_hooks.h"

namespace vandra::streams {

// The hooks installed now, or nullptr.
const zendel::oss::DeliveryRunHooks* deliveryRunHooks();

// Calls the hooks around one run of deliveries (nothing when none are set).
class DeliveryRun {
 public:
  DeliveryRun() : hooks_(deliveryRunHooks()) {
    if (hooks_ != nullptr && hooks_->begin != nullptr) hooks_->begin();
  }
  ~DeliveryRun() {
    if (hooks_ != nullptr && hooks_->end != nullptr) hooks_->end();
  }
  DeliveryRun(const DeliveryRun&) = delete;
  DeliveryRun& operator=(const DeliveryRun&) = delete;

 private:
  const zendel::oss::DeliveryRunHooks* hooks_;
};

}  // namespace vandra::streams
