#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tesri/sdk/types/extensions.h"
#include "tesri/sdk/types/streaming_config.h"
#include "tesri/sdk/types/streaming_data_type.h"

namespace tesri::sdk {

// The data types a default subscription asks for: every camera, audio and
// motion stream plus time sync (flag 16 included), but neither Unknown nor
// BatteryStatus.
inline constexpr std::uint32_t kDefaultSubscriberDataTypes = 2u | 4u | 8u | 16u | 32u | 64u | 128u | 256u | 512u;

struct StreamingSubscriptionConfig {
  StreamingSecurityOptions security_options;
  StreamingDataType subscriber_data_type = static_cast<StreamingDataType>(kDefaultSubscriberDataTypes);
  MessageQueueSizeMap message_queue_size;
  std::string subscriber_name = "TesriSdk";
  std::string subscriber_topic_prefix;
  std::uint32_t subscriber_flags = 0;
  std::optional<SubscriptionExtensionA> transport_extension;
  std::optional<SubscriptionExtensionB> discovery_extension;
};

}  // namespace tesri::sdk
