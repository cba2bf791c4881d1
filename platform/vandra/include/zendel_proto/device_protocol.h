#pragma once

// Enumerations and messages of the device protocol shared with second-generation
// devices.

#include <cstdint>
#include <map>
#include <string>

namespace zendel_proto {

enum StreamingInterface : std::int32_t {
  WIFI_STA = 0,
  USB_RNDIS = 1,
  USB_NCM = 2,
  WIFI_SAP = 3,
  WIFI_PROXY = 4,
  WIFI_ANY = 5,
};

enum RecordingType : std::int32_t {
  RECORDING_TYPE_REAL = 0,
  RECORDING_TYPE_TEST = 1,
  RECORDING_TYPE_PROTOTYPE = 2,
};

// Free-form metadata a device stores with a recording.
class RecordingMetadata {
 public:
  RecordingMetadata() : RecordingMetadata(nullptr, false) {}
  // The arena argument exists for interface compatibility; storage is always owned.
  RecordingMetadata(void* /*arena*/, bool /*isMessageOwned*/) {}

  std::map<std::string, std::string>& entries() { return entries_; }
  const std::map<std::string, std::string>& entries() const { return entries_; }

 private:
  std::map<std::string, std::string> entries_;
};

}  // namespace zendel_proto
