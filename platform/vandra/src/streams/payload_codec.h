#pragma once

// Encoding and decoding of device message payloads (see
// schema/device_payloads.fbs). Every decoder verifies the payload before it
// reads it and returns an empty optional for an empty, truncated or otherwise
// malformed payload; no decoder throws on bad input.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <velkin/tools/calibration.h>
#include <velkin/tools/data_provider.h>
#include <velkin/tools/mps.h>

#include "zendel/message.h"

namespace vandra::streams {

namespace dp = velkin::tools::data_provider;
namespace mps = velkin::tools::mps;

using Bytes = std::vector<std::uint8_t>;

struct ImageFrame {
  dp::ImageData image;
  dp::ImageDataRecord record;
};

struct AudioBlock {
  dp::AudioData data;
  dp::AudioDataRecord record;
  std::uint8_t channelCount = 0;
  std::uint32_t sampleRate = 0;
};

struct MotionBatch {
  std::string label;
  std::vector<dp::MotionData> samples;
};

struct TendrelBatchWithConfiguration {
  dp::TendrelBatch batch;
  dp::TendrelBatchConfiguration configuration;
};

struct CalibrationMessage {
  std::string deviceSerial;
  std::string json;
  velkin::tools::calibration::DeviceCalibration calibration;
};

struct TimeDomainMapping {
  std::int64_t localTimestampNs = 0;
  std::int64_t deviceTimestampNs = 0;
  std::uint32_t sequence = 0;
};

// ---- encoders (payload bytes) ----
Bytes encodeImage(const dp::ImageData& image, const dp::ImageDataRecord& record);
Bytes encodeAudio(const dp::AudioData& data, const dp::AudioDataRecord& record, std::uint8_t channelCount,
                  std::uint32_t sampleRate);
Bytes encodeMotionBatch(const std::string& label, const std::vector<dp::MotionData>& samples);
Bytes encodeBarometer(const dp::BarometerData& sample);
Bytes encodeLocation(const dp::GpsData& sample);
Bytes encodePpg(const dp::PpgData& sample);
Bytes encodeBluetoothBeacons(const std::vector<dp::BluetoothBeaconData>& beacons);
Bytes encodeWifiBeacons(const std::vector<dp::WifiBeaconData>& beacons);
Bytes encodeEyeGaze(const mps::EyeGaze& gaze);
Bytes encodeHandTracking(const mps::HandTrackingResult& result);
Bytes encodeVioResult(const dp::FrontendOutput& result);
Bytes encodeVioPoses(const std::vector<mps::OpenLoopTrajectoryPose>& poses);
Bytes encodeTendrelBatch(const dp::TendrelBatch& batch, const dp::TendrelBatchConfiguration& configuration);
Bytes encodeCalibration(const std::string& deviceSerial, const std::string& json);
Bytes encodeTimeDomainMapping(const TimeDomainMapping& mapping);

// ---- decoders ----
std::optional<ImageFrame> decodeImage(const std::uint8_t* data, std::size_t size);
std::optional<AudioBlock> decodeAudio(const std::uint8_t* data, std::size_t size);
std::optional<MotionBatch> decodeMotionBatch(const std::uint8_t* data, std::size_t size);
std::optional<dp::BarometerData> decodeBarometer(const std::uint8_t* data, std::size_t size);
std::optional<dp::GpsData> decodeLocation(const std::uint8_t* data, std::size_t size);
std::optional<dp::PpgData> decodePpg(const std::uint8_t* data, std::size_t size);
std::optional<std::vector<dp::BluetoothBeaconData>> decodeBluetoothBeacons(const std::uint8_t* data,
                                                                           std::size_t size);
std::optional<std::vector<dp::WifiBeaconData>> decodeWifiBeacons(const std::uint8_t* data, std::size_t size);
std::optional<mps::EyeGaze> decodeEyeGaze(const std::uint8_t* data, std::size_t size);
std::optional<mps::HandTrackingResult> decodeHandTracking(const std::uint8_t* data, std::size_t size);
std::optional<dp::FrontendOutput> decodeVioResult(const std::uint8_t* data, std::size_t size);
std::optional<std::vector<mps::OpenLoopTrajectoryPose>> decodeVioPoses(const std::uint8_t* data, std::size_t size);
std::optional<TendrelBatchWithConfiguration> decodeTendrelBatch(const std::uint8_t* data, std::size_t size);
// Also parses the calibration JSON; a text that is not a JSON object fails.
std::optional<CalibrationMessage> decodeCalibration(const std::uint8_t* data, std::size_t size);
std::optional<TimeDomainMapping> decodeTimeDomainMapping(const std::uint8_t* data, std::size_t size);

// True when the code has a payload decoder above.
bool isDecodableType(std::uint16_t messageType);
// Verifies the payload of a message of a decodable type (false for other types).
bool verifyPayload(std::uint16_t messageType, const std::uint8_t* data, std::size_t size);

// Payload bytes of a message (nullptr/0 when it has none).
inline std::pair<const std::uint8_t*, std::size_t> payloadOf(const zendel::SharedMessage& message) {
  if (!message.payload) return {nullptr, 0};
  const zendel::ByteView view = message.payload->view();
  return {view.data, static_cast<std::size_t>(view.size)};
}

}  // namespace vandra::streams
