#pragma once

// Simulated devices' live HTTP push streams, for the simulator control.

#include <memory>
#include <string>
#include <vector>

#include "transports/http_push.h"

namespace vandra::transports {

// Device-side settings the simulator control can give a device before it
// starts streaming.
struct DevicePushSettings {
  // CA file the device trusts for the server certificate.
  std::string caFile;
};

void setDevicePushSettings(const std::string& serial, const DevicePushSettings& settings);
DevicePushSettings devicePushSettings(const std::string& serial);
void clearDevicePushSettings();

void registerPusher(const std::shared_ptr<HttpPusher>& pusher);
// Statistics of each device's latest push stream, live or ended.
std::vector<std::pair<std::string, HttpPushStats>> pushStatistics();
// Keeps the final statistics of a stream that is ending.
void rememberEndedPusher(const HttpPusher& pusher);

}  // namespace vandra::transports
