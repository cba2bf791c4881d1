#pragma once

// Device messages of second-generation devices: a 16-bit message-type code,
// a shared payload buffer, a capture timestamp and, for messages that came
// in over a transport, an arrival timestamp.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zendel {

// A byte range owned by a buffer: its length and its first byte.
struct ByteView {
  std::uint64_t size = 0;
  const std::uint8_t* data = nullptr;
};

// Read-only byte buffer. Buffers are destroyed through this interface.
class IBuffer {
 public:
  virtual ~IBuffer() = default;
  virtual ByteView view() const = 0;

  const std::uint8_t* data() const { return view().data; }
  std::size_t size() const { return static_cast<std::size_t>(view().size); }
};

// Buffer owning a byte array. An array that never held storage yields a null
// pointer with length 0.
class VectorBuffer final : public IBuffer {
 public:
  explicit VectorBuffer(std::vector<std::uint8_t> bytesIn) : bytes(std::move(bytesIn)) {}

  ByteView view() const override {
    return ByteView{static_cast<std::uint64_t>(bytes.size()), bytes.empty() ? nullptr : bytes.data()};
  }

  std::vector<std::uint8_t> bytes;
};

// Message-type codes of the device data stream.
enum class MessageType : std::uint16_t {
  ERROR = 0x8000,
  AUDIO_REC_DATA = 0x8001,
  WIFI_BEACONS = 0x8005,
  BLE_BEACONS = 0x8006,
  ASR_DATA = 0x8009,
  PHONE_LOCATION_DATA = 0x8007,
  BATTERY_STATUS_DATA = 0x8008,
  FACTORY_CALIBRATION = 0x800A,
  SLAM_CAMERA_FRAME = 0x8010,
  RAW_SLAM_CAMERA_FRAME = 0x8016,
  ET_CAMERA_FRAME = 0x8011,
  POV_CAMERA_FRAME = 0x8012,
  IMU_EVENT = 0x8020,
  BARO_EVENT = 0x8021,
  MAG_EVENT = 0x8022,
  TEMP_EVENT = 0x8023,
  PPG_EVENT = 0x8024,
  GNSS_EVENT = 0x8025,
  TIME_DOMAIN_MAPPING_EVENT = 0x8026,
  ALS_EVENT = 0x8027,
  GNSS_VISIBLE_SATELLITES_EVENT = 0x8028,
  EMG_IMU_BATCH = 0x8046,
  MP_ET_RESULT = 0x8030,
  MP_HT_RESULT = 0x8031,
  MP_VIO_RESULT = 0x8032,
  MP_VIO_HIGH_FREQUENCY_POSE = 0x8033,
  QUORL_INFO = 0x8100,
  OK = 0x8105,
};

// Name and code of every message type, in the order used for lookups by name.
struct MessageTypeName {
  const char* name;
  MessageType type;
};

inline constexpr MessageTypeName kMessageTypeNames[] = {
    {"ERROR", MessageType::ERROR},
    {"AUDIO_REC_DATA", MessageType::AUDIO_REC_DATA},
    {"WIFI_BEACONS", MessageType::WIFI_BEACONS},
    {"BLE_BEACONS", MessageType::BLE_BEACONS},
    {"ASR_DATA", MessageType::ASR_DATA},
    {"PHONE_LOCATION_DATA", MessageType::PHONE_LOCATION_DATA},
    {"BATTERY_STATUS_DATA", MessageType::BATTERY_STATUS_DATA},
    {"FACTORY_CALIBRATION", MessageType::FACTORY_CALIBRATION},
    {"SLAM_CAMERA_FRAME", MessageType::SLAM_CAMERA_FRAME},
    {"RAW_SLAM_CAMERA_FRAME", MessageType::RAW_SLAM_CAMERA_FRAME},
    {"ET_CAMERA_FRAME", MessageType::ET_CAMERA_FRAME},
    {"POV_CAMERA_FRAME", MessageType::POV_CAMERA_FRAME},
    {"IMU_EVENT", MessageType::IMU_EVENT},
    {"BARO_EVENT", MessageType::BARO_EVENT},
    {"MAG_EVENT", MessageType::MAG_EVENT},
    {"TEMP_EVENT", MessageType::TEMP_EVENT},
    {"PPG_EVENT", MessageType::PPG_EVENT},
    {"GNSS_EVENT", MessageType::GNSS_EVENT},
    {"TIME_DOMAIN_MAPPING_EVENT", MessageType::TIME_DOMAIN_MAPPING_EVENT},
    {"ALS_EVENT", MessageType::ALS_EVENT},
    {"GNSS_VISIBLE_SATELLITES_EVENT", MessageType::GNSS_VISIBLE_SATELLITES_EVENT},
    {"EMG_IMU_BATCH", MessageType::EMG_IMU_BATCH},
    {"MP_ET_RESULT", MessageType::MP_ET_RESULT},
    {"MP_HT_RESULT", MessageType::MP_HT_RESULT},
    {"MP_VIO_RESULT", MessageType::MP_VIO_RESULT},
    {"MP_VIO_HIGH_FREQUENCY_POSE", MessageType::MP_VIO_HIGH_FREQUENCY_POSE},
    {"QUORL_INFO", MessageType::QUORL_INFO},
    {"OK", MessageType::OK},
};

constexpr std::uint16_t toCode(MessageType type) { return static_cast<std::uint16_t>(type); }

// One message of a device data stream. Copies share the payload buffer.
struct SharedMessage {
  SharedMessage() = default;

  // Wraps the bytes in a new shared VectorBuffer.
  SharedMessage(std::uint16_t idIn, std::vector<std::uint8_t> bytes, std::int64_t timestampNsIn)
      : id(idIn),
        payload(std::make_shared<VectorBuffer>(std::move(bytes))),
        timestampNs(timestampNsIn) {}

  // Uses a buffer the library already holds (received data, for example).
  SharedMessage(std::uint16_t idIn, std::shared_ptr<IBuffer> payloadIn, std::int64_t timestampNsIn)
      : id(idIn), payload(std::move(payloadIn)), timestampNs(timestampNsIn) {}

  std::uint16_t id = 0;
  std::shared_ptr<IBuffer> payload;
  std::int64_t timestampNs = 0;
  std::optional<std::int64_t> arrivalTimestampNs;
  // Transport bookkeeping; travels with copies, never read by the bindings.
  std::int16_t channel = 0;
  std::int16_t schemaVersion = 0;
  std::int32_t flags = 0;
  std::int64_t sampleCount = 1;
  std::vector<SharedMessage> nested;
  bool isBatch = false;
};

}  // namespace zendel

namespace zendel::sdk {

// Scope of the message-type code constants for scripting front ends.
class MessageTypeConstants {};

}  // namespace zendel::sdk
