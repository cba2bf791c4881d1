/*
 * Sorts stream events into delivery kinds, maps each kind to its subscription flag, and names
 * kinds for counters. Images are sorted by camera id; every other alternative of the variant has a
 * fixed kind.
 */
#include "gen1/stream_event.h"

namespace vandra::gen1 {

using tesri::sdk::StreamingDataType;

namespace {

// Any camera id other than Rgb and EyeTrack, unknown ones included, counts as Slam.
EventKind imageKind(std::uint32_t cameraId) {
  switch (cameraId) {
    case tesri::sdk::CameraId::Rgb:
      return EventKind::Rgb;
    case tesri::sdk::CameraId::EyeTrack:
      return EventKind::EyeTrack;
    default:
      return EventKind::Slam;
  }
}

struct KindOf {
  EventKind operator()(const FailureEvent&) const { return EventKind::Failure; }
  EventKind operator()(const tesri::sdk::ImageEvent& e) const { return imageKind(e.second.camera_id); }
  EventKind operator()(const tesri::sdk::AudioEvent&) const { return EventKind::Audio; }
  EventKind operator()(const tesri::sdk::ImuBatch&) const { return EventKind::Imu; }
  EventKind operator()(const MagnetoEvent&) const { return EventKind::Magneto; }
  EventKind operator()(const velkin::tools::data_provider::BarometerData&) const { return EventKind::Baro; }
};

}  // namespace

// std::visit needs an overload for every variant alternative, so adding an alternative fails to
// compile until KindOf handles it.
EventKind eventKind(const StreamEvent& event) { return std::visit(KindOf{}, event); }

std::uint32_t subscriptionFlag(EventKind kind) {
  auto flag = [](StreamingDataType type) { return static_cast<std::uint32_t>(type); };
  switch (kind) {
    case EventKind::Rgb:
      return flag(StreamingDataType::Rgb);
    case EventKind::Slam:
      return flag(StreamingDataType::Slam);
    case EventKind::EyeTrack:
      return flag(StreamingDataType::EyeTrack);
    case EventKind::Audio:
      return flag(StreamingDataType::Audio);
    case EventKind::Imu:
      return flag(StreamingDataType::Imu);
    case EventKind::Magneto:
      return flag(StreamingDataType::Magneto);
    case EventKind::Baro:
      return flag(StreamingDataType::Baro);
    // Failure and Count fall here and give no flag.
    default:
      return 0;
  }
}

const char* eventKindName(EventKind kind) {
  // Names follow the enum's order; Count and any out-of-range value give "unknown".
  static constexpr const char* kNames[] = {"failure", "rgb", "slam", "eye_track", "audio", "imu", "magneto", "baro"};
  const int index = static_cast<int>(kind);
  return index >= 0 && index < kEventKindCount ? kNames[index] : "unknown";
}

}  // namespace vandra::gen1
