// The library's single-message converter: each operation decodes the payload
// when the message is of its kind and nothing otherwise.

#include <mutex>

#include "streams/payload_codec.h"
#include "zendel/oss/flatbuffer_oss_converter.h"

namespace vandra::streams {

namespace {

using zendel::MessageType;

// True when the message's id equals the code of any listed type. The list is scanned in order, and
// an empty list never matches.
bool isOfType(const zendel::SharedMessage& message, std::initializer_list<MessageType> types) {
  for (const MessageType type : types) {
    if (message.id == zendel::toCode(type)) return true;
  }
  return false;
}

// Returns the decoder's own optional type. A message of another kind and a payload that fails to
// decode both give an empty optional, so callers cannot tell them apart. The payload is located
// only after the type check passes.
template <typename Decode>
auto decodeIf(const zendel::SharedMessage& message, std::initializer_list<MessageType> types, Decode decode)
    -> decltype(decode(nullptr, 0)) {
  if (!isOfType(message, types)) return std::nullopt;
  const auto [data, size] = payloadOf(message);
  return decode(data, size);
}

// Each conversion works from the message alone. The calibration text is the only shared state, and
// setCalibration replaces it under mutex_ so callers on several threads do not race.
class FlatbufferOssConverter final : public zendel::oss::IFlatbufferOssConverter {
 public:
  void setCalibration(const std::string& calibrationJson) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    calibrationJson_ = calibrationJson;
  }

  std::optional<std::pair<dp::ImageData, dp::ImageDataRecord>> toImageDataAndRecord(
      zendel::SharedMessage message) override {
    // The three camera kinds share one payload schema and one decoder, so each gives the same
    // pair. The image is moved out of the decoded frame and the record is copied.
    auto frame = decodeIf(message,
                          {MessageType::POV_CAMERA_FRAME, MessageType::SLAM_CAMERA_FRAME, MessageType::ET_CAMERA_FRAME},
                          decodeImage);
    if (!frame) return std::nullopt;
    return std::make_pair(std::move(frame->image), frame->record);
  }

  std::optional<std::pair<dp::AudioData, dp::AudioDataRecord>> toAudio(const zendel::SharedMessage& message) override {
    // Only the samples and their record are returned. The block's channel count and sample rate
    // are decoded but are not part of the pair.
    auto block = decodeIf(message, {MessageType::AUDIO_REC_DATA}, decodeAudio);
    if (!block) return std::nullopt;
    return std::make_pair(std::move(block->data), std::move(block->record));
  }

  std::optional<dp::BarometerData> toBarometer(const zendel::SharedMessage& message) override {
    return decodeIf(message, {MessageType::BARO_EVENT}, decodeBarometer);
  }

  std::optional<std::vector<dp::BluetoothBeaconData>> toBluetoothBeacon(
      const zendel::SharedMessage& message) override {
    return decodeIf(message, {MessageType::BLE_BEACONS}, decodeBluetoothBeacons);
  }

  std::optional<mps::EyeGaze> toEyeGaze(const zendel::SharedMessage& message) override {
    return decodeIf(message, {MessageType::MP_ET_RESULT}, decodeEyeGaze);
  }

  std::optional<dp::GpsData> toGnss(const zendel::SharedMessage& message) override {
    return decodeIf(message, {MessageType::GNSS_EVENT}, decodeLocation);
  }

  std::optional<mps::HandTrackingResult> toHandPose(const zendel::SharedMessage& message) override {
    return decodeIf(message, {MessageType::MP_HT_RESULT}, decodeHandTracking);
  }

  std::optional<std::vector<dp::MotionData>> toImu(const zendel::SharedMessage& message) override {
    // IMU and magnetometer messages share the motion batch schema. motion() keeps the samples and
    // drops the batch label.
    return motion(message, MessageType::IMU_EVENT);
  }

  std::optional<std::vector<dp::MotionData>> toMagnetometer(const zendel::SharedMessage& message) override {
    return motion(message, MessageType::MAG_EVENT);
  }

  std::optional<dp::GpsData> toPhoneLocation(const zendel::SharedMessage& message) override {
    // Phone locations go through the same location schema and decoder as GNSS events.
    return decodeIf(message, {MessageType::PHONE_LOCATION_DATA}, decodeLocation);
  }

  std::optional<dp::PpgData> toPpg(const zendel::SharedMessage& message) override {
    return decodeIf(message, {MessageType::PPG_EVENT}, decodePpg);
  }

  std::optional<dp::FrontendOutput> toVioResult(const zendel::SharedMessage& message) override {
    return decodeIf(message, {MessageType::MP_VIO_RESULT}, decodeVioResult);
  }

  std::optional<std::vector<mps::OpenLoopTrajectoryPose>> toVioHighFreqPose(
      const zendel::SharedMessage& message) override {
    return decodeIf(message, {MessageType::MP_VIO_HIGH_FREQUENCY_POSE}, decodeVioPoses);
  }

  std::optional<std::vector<dp::WifiBeaconData>> toWifiBeacon(const zendel::SharedMessage& message) override {
    return decodeIf(message, {MessageType::WIFI_BEACONS}, decodeWifiBeacons);
  }

 private:
  // Moves the decoded samples out of the batch. Returns an empty optional when the type differs or
  // decoding fails.
  static std::optional<std::vector<dp::MotionData>> motion(const zendel::SharedMessage& message, MessageType type) {
    auto batch = decodeIf(message, {type}, decodeMotionBatch);
    if (!batch) return std::nullopt;
    return std::move(batch->samples);
  }

  std::mutex mutex_;
  std::string calibrationJson_;
};

}  // namespace

}  // namespace vandra::streams

namespace zendel::oss {

IFlatbufferOssConverter::~IFlatbufferOssConverter() = default;

// The flag has no effect. Every converter made here decodes image payloads through decodeImage.
std::shared_ptr<IFlatbufferOssConverter> IFlatbufferOssConverter::create(bool /*enableImageDecoding*/) {
  return std::make_shared<vandra::streams::FlatbufferOssConverter>();
}

}  // namespace zendel::oss
