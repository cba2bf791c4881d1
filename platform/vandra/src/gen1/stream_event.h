#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "tesri/sdk/device/streaming_client_observer.h"

namespace vandra::gen1 {

// What a simulated device's stream carries to its subscribed clients.
struct FailureEvent {
  tesri::sdk::ErrorCode code;
  std::string message;
};

struct MagnetoEvent {
  velkin::tools::data_provider::MotionData sample;
};

using StreamEvent = std::variant<FailureEvent, tesri::sdk::ImageEvent, tesri::sdk::AudioEvent, tesri::sdk::ImuBatch,
                                 MagnetoEvent, velkin::tools::data_provider::BarometerData>;

// The delivery queue an event goes into; each has its own length limit.
enum class EventKind : int { Failure = 0, Rgb, Slam, EyeTrack, Audio, Imu, Magneto, Baro, Count };

inline constexpr int kEventKindCount = static_cast<int>(EventKind::Count);

// Kind of an event: images by the camera that took them.
EventKind eventKind(const StreamEvent& event);

// The subscription flag that selects a kind (0 for failures, always delivered).
std::uint32_t subscriptionFlag(EventKind kind);

// Name used by the simulator's counters ("rgb", "imu", ...).
const char* eventKindName(EventKind kind);

}  // namespace vandra::gen1
