/*
 * Converts the library's sensor records to and from payloads of the vandra::payload FlatBuffers
 * schema. Each encoder builds one root table in a FlatBufferBuilder and copies the finished bytes
 * out. Each decoder moves the payload into aligned memory when needed, verifies it against its
 * table, and copies every field into a new record, so the result never points into the payload.
 * Absent sub-tables and structs decode to zero values or to the record's defaults. At the end,
 * isDecodableType and verifyPayload map a message type code to the table it is read with.
 */
#include "streams/payload_codec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include <flatbuffers/flatbuffers.h>

#include "device_payloads_generated.h"
#include "streams/calibration_json.h"

namespace vandra::streams {

namespace fb = vandra::payload;
using flatbuffers::FlatBufferBuilder;
using flatbuffers::Offset;

namespace {

// ---- value helpers ----

fb::Vec3f toVec3f(const std::array<float, 3>& v) { return fb::Vec3f(v[0], v[1], v[2]); }
// The Eigen overloads read x, y, z in that order, so a vector written here comes back with the
// same components from toEigen.
fb::Vec3f toVec3f(const Eigen::Vector3f& v) { return fb::Vec3f(v.x(), v.y(), v.z()); }
fb::Vec3d toVec3d(const Eigen::Vector3d& v) { return fb::Vec3d(v.x(), v.y(), v.z()); }

// An absent struct reads as all zeros. For struct fields taken by address from a struct in a
// vector, the pointer is never null.
std::array<float, 3> toArray(const fb::Vec3f* v) {
  return v ? std::array<float, 3>{v->x(), v->y(), v->z()} : std::array<float, 3>{};
}
// An absent vector decodes as the zero vector, not as the record's default. Callers that must keep
// a default test presence first, as fromImuModel does.
Eigen::Vector3f toEigen(const fb::Vec3f* v) { return v ? Eigen::Vector3f(v->x(), v->y(), v->z()) : Eigen::Vector3f::Zero(); }
Eigen::Vector3d toEigen(const fb::Vec3d* v) { return v ? Eigen::Vector3d(v->x(), v->y(), v->z()) : Eigen::Vector3d::Zero(); }

// Seven values in a fixed order: the quaternion w, x, y, z, then the translation x, y, z. fromSe3
// reads them back in that order.
fb::Se3f toSe3(const velkin::tools::SE3f& t) {
  const auto& q = t.unit_quaternion();
  const auto& p = t.translation();
  return fb::Se3f(q.w(), q.x(), q.y(), q.z(), p.x(), p.y(), p.z());
}
fb::Se3d toSe3(const velkin::tools::SE3d& t) {
  const auto& q = t.unit_quaternion();
  const auto& p = t.translation();
  return fb::Se3d(q.w(), q.x(), q.y(), q.z(), p.x(), p.y(), p.z());
}
// An absent transform decodes as a default-constructed SE3f.
velkin::tools::SE3f fromSe3(const fb::Se3f* t) {
  if (t == nullptr) return {};
  // Eigen's quaternion constructor takes w first, which matches the order toSe3 writes.
  return velkin::tools::SE3f(Eigen::Quaternionf(t->qw(), t->qx(), t->qy(), t->qz()),
                             Eigen::Vector3f(t->tx(), t->ty(), t->tz()));
}
velkin::tools::SE3d fromSe3(const fb::Se3d* t) {
  if (t == nullptr) return {};
  return velkin::tools::SE3d(Eigen::Quaterniond(t->qw(), t->qx(), t->qy(), t->qz()),
                             Eigen::Vector3d(t->tx(), t->ty(), t->tz()));
}

// Stored row by row: element (r, c) goes to index r * 3 + c, so (1, 2) lands at index 5 whatever
// Eigen's own storage order is.
fb::Mat3f toMat3(const Eigen::Matrix3f& m) {
  std::array<float, 9> values{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) values[static_cast<std::size_t>(r * 3 + c)] = m(r, c);
  }
  return fb::Mat3f(flatbuffers::span<const float, 9>(values));
}
// The caller passes the record's current matrix as the fallback, so an absent matrix keeps the
// record's default instead of becoming zeros.
Eigen::Matrix3f fromMat3(const fb::Mat3f* m, const Eigen::Matrix3f& fallback) {
  if (m == nullptr) return fallback;
  Eigen::Matrix3f result;
  for (int r = 0; r < 3; ++r) {
    // Mat3f is a fixed nine-float struct, so indices 0 to 8 are always present.
    for (int c = 0; c < 3; ++c) result(r, c) = m->m()->Get(static_cast<flatbuffers::uoffset_t>(r * 3 + c));
  }
  return result;
}

// An absent string and an empty string decode the same way, as an empty std::string.
std::string str(const flatbuffers::String* s) { return s ? s->str() : std::string(); }

// T may differ from the stored type. The general branch converts element by element through the
// FlatBuffers iterators, which handle byte order.
template <typename T, typename Source>
std::vector<T> copyVector(const flatbuffers::Vector<Source>* v) {
  if (v == nullptr) return std::vector<T>();
  // Only for single-byte element types whose stored and target types are the same, where a raw
  // copy gives the same values on any byte order.
  if constexpr (std::is_same_v<T, Source> && sizeof(T) == 1) {
    // Bytes need no byte-order conversion: one block copy (pixel frames
    // are megabytes).
    return std::vector<T>(v->data(), v->data() + v->size());
  } else {
    return std::vector<T>(v->begin(), v->end());
  }
}

// The builder owns its buffer and frees it when it goes out of scope, so the finished bytes are
// copied into the returned Bytes.
Bytes finish(FlatBufferBuilder& builder) {
  return Bytes(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}

// A payload at an address aligned for its widest scalar (8 bytes). Payloads
// may sit anywhere in a received buffer; a misaligned one is copied first
// (into memory from malloc, aligned for any scalar and not zero-filled),
// since the readers load scalars in place.
class AlignedPayload {
 public:
  // A null, empty or aligned payload is used in place, so the caller's buffer must outlive this
  // object. Example: data at an address ending in 0x3 is copied; data at an address that is a
  // multiple of eight is not.
  AlignedPayload(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
    if (data != nullptr && size > 0 && reinterpret_cast<std::uintptr_t>(data) % kAlignment != 0) {
      storage_.reset(static_cast<std::uint8_t*>(std::malloc(size)));
      if (!storage_) {
        // An allocation failure propagates out of the decoder as std::bad_alloc. It is not turned
        // into an empty optional.
        throw std::bad_alloc();
      }
      std::memcpy(storage_.get(), data, size);
      data_ = storage_.get();
    }
  }
  AlignedPayload(const AlignedPayload&) = delete;
  AlignedPayload& operator=(const AlignedPayload&) = delete;

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  static constexpr std::size_t kAlignment = alignof(std::uint64_t);
  struct Free {
    void operator()(std::uint8_t* bytes) const noexcept { std::free(bytes); }
  };
  std::unique_ptr<std::uint8_t, Free> storage_;
  const std::uint8_t* data_;
  std::size_t size_;
};

// Verified root of a payload, or nullptr.
template <typename Table>
const Table* verifiedRoot(const AlignedPayload& payload) {
  // Null, empty and oversized inputs are rejected before the verifier runs. Passing nullptr as the
  // identifier skips the file-identifier check, so only the table structure is verified.
  const std::uint8_t* const data = payload.data();
  const std::size_t size = payload.size();
  if (data == nullptr || size == 0 || size >= FLATBUFFERS_MAX_BUFFER_SIZE) return nullptr;
  flatbuffers::Verifier verifier(data, size);
  if (!verifier.VerifyBuffer<Table>(nullptr)) return nullptr;
  // The root offset is read only after verification has checked that it stays inside the buffer.
  return flatbuffers::GetRoot<Table>(data);
}

// Builds a temporary aligned copy only for the check and then drops it. verifyPayload uses this to
// answer yes or no without decoding.
template <typename Table>
bool verifies(const std::uint8_t* data, std::size_t size) {
  const AlignedPayload payload(data, size);
  return verifiedRoot<Table>(payload) != nullptr;
}

// The verifier checks a vector's length field, not the alignment of its
// elements: vectors of 8-byte scalars or structs are checked here before
// they are read.
template <typename T>
bool elementsAligned(const flatbuffers::Vector<T>* v) {
  // Absent and empty vectors pass. Example: int64 timestamps whose data starts four bytes past an
  // eight-byte boundary fail, and the decoder returns an empty optional.
  return v == nullptr || v->size() == 0 || reinterpret_cast<std::uintptr_t>(v->Data()) % alignof(T) == 0;
}
// For vectors of structs, which FlatBuffers exposes as const T*: the check uses the struct's
// alignment, so a struct holding 64-bit fields needs eight-byte alignment.
template <typename T>
bool elementsAligned(const flatbuffers::Vector<const T*>* v) {
  return v == nullptr || v->size() == 0 || reinterpret_cast<std::uintptr_t>(v->Data()) % alignof(T) == 0;
}

// ---- per-record encoders ----

fb::MotionSample toSample(const dp::MotionData& m) {
  // MotionSample is a fixed struct written inline. The constructor arguments follow the schema's
  // field order, which fromSample reads back field by field.
  return fb::MotionSample(m.accel_valid, m.gyro_valid, m.mag_valid, m.temperature, m.capture_timestamp_ns,
                          m.arrival_timestamp_ns, toVec3f(m.accel_msec2), toVec3f(m.gyro_radsec),
                          toVec3f(m.mag_tesla));
}

// FlatBuffers cannot create strings or vectors while a table is being built. The type string and
// the intrinsics vector are therefore created first and passed as offsets. Every builder in this
// file follows the same order.
Offset<fb::CameraModel> buildCameraModel(FlatBufferBuilder& b, const dp::ProjectionModelParameters& p) {
  const auto type = b.CreateString(p.type);
  const auto intrinsics = b.CreateVector(p.intrinsics);
  return fb::CreateCameraModel(b, type, intrinsics, p.readout_time_sec, p.max_radius_squared, p.image_size.width,
                               p.image_size.height);
}

// The structs are built in locals and passed by pointer. The Create call copies them inline into
// the table, so the locals only need to live through that call.
Offset<fb::ImuModel> buildImuModel(FlatBufferBuilder& b, const dp::ImuMeasurementModelParameters& p) {
  const fb::Vec3f gyroScale = toVec3f(p.gyro_scale_vec);
  const fb::Vec3f accelScale = toVec3f(p.accel_scale_vec);
  const fb::Vec3f accelBias = toVec3f(p.accel_bias_m_sec2);
  const fb::Vec3f gyroBias = toVec3f(p.gyro_bias_rad_sec);
  const fb::Mat3f accelNonorth = toMat3(p.accel_nonorth);
  const fb::Mat3f gyroNonorth = toMat3(p.gyro_nonorth);
  const fb::Mat3f gSensitivity = toMat3(p.gyro_g_sensitivity_rad_sec_per_m_sec2);
  const fb::Se3f imuBody = toSe3(p.t_imu_body_imu);
  return fb::CreateImuModel(b, &gyroScale, &accelScale, &accelBias, &gyroBias, &accelNonorth, &gyroNonorth,
                            &gSensitivity, p.dt_reference_accel_sec, p.dt_reference_gyro_sec, &imuBody,
                            p.nominal_sampling_period_sec, p.accel_saturation_threshold_m_sec2,
                            p.gyro_saturation_threshold_rad_sec);
}

// The landmarks are packed into a contiguous vector of Vec3d structs before CreateVectorOfStructs
// is called.
Offset<fb::Hand> buildHand(FlatBufferBuilder& b, const mps::HandTrackingResult::OneSide& hand) {
  std::vector<fb::Vec3d> landmarks;
  landmarks.reserve(hand.landmark_positions_device.size());
  for (const auto& p : hand.landmark_positions_device) landmarks.push_back(toVec3d(p));
  const auto landmarkVector = b.CreateVectorOfStructs(landmarks);
  // Offset 0 leaves the normals field absent. fromHand then leaves the side's optional normals
  // empty.
  Offset<fb::WristAndPalmNormals> normals = 0;
  if (hand.wrist_and_palm_normal_device) {
    const fb::Vec3d palm = toVec3d(hand.wrist_and_palm_normal_device->palm_normal_device);
    const fb::Vec3d wrist = toVec3d(hand.wrist_and_palm_normal_device->wrist_normal_device);
    normals = fb::CreateWristAndPalmNormals(b, &palm, &wrist);
  }
  const fb::Se3d wristPose = toSe3(hand.transform_device_wrist);
  return fb::CreateHand(b, hand.confidence, landmarkVector, &wristPose, normals);
}

// The optional device timestamp is stored as a presence flag plus a value, which is 0 when absent.
// readSampleTimes sets the field only when the flag is set, so an absent value round-trips as
// absent, not as 0.
template <typename Sample>
Offset<fb::TendrelAxisSample> buildAxisSample(FlatBufferBuilder& b, const Sample& s,
                                              const std::array<float, 3>& value) {
  const fb::Vec3f v = toVec3f(value);
  return fb::CreateTendrelAxisSample(b, s.wristband_timestamp_ns, s.device_timestamp_ns.has_value(),
                                     s.device_timestamp_ns.value_or(0), &v);
}

// ---- per-record decoders ----

dp::MotionData fromSample(const fb::MotionSample& s) {
  // Struct fields are always present, so every field of the sample is copied directly, without
  // presence checks.
  dp::MotionData m;
  m.accel_valid = s.accel_valid();
  m.gyro_valid = s.gyro_valid();
  m.mag_valid = s.mag_valid();
  m.temperature = s.temperature();
  m.capture_timestamp_ns = s.capture_timestamp_ns();
  m.arrival_timestamp_ns = s.arrival_timestamp_ns();
  m.accel_msec2 = toArray(&s.accel_msec2());
  m.gyro_radsec = toArray(&s.gyro_radsec());
  m.mag_tesla = toArray(&s.mag_tesla());
  return m;
}

// An absent type string gives an empty type, and an absent intrinsics vector gives no intrinsics.
dp::ProjectionModelParameters fromCameraModel(const fb::CameraModel& c) {
  dp::ProjectionModelParameters p;
  p.type = str(c.type());
  p.intrinsics = copyVector<float>(c.intrinsics());
  p.readout_time_sec = c.readout_time_sec();
  p.max_radius_squared = c.max_radius_squared();
  p.image_size.width = c.width();
  p.image_size.height = c.height();
  return p;
}

dp::ImuMeasurementModelParameters fromImuModel(const fb::ImuModel& m) {
  dp::ImuMeasurementModelParameters p;
  // The scale vectors are overwritten only when present, so they keep the record's defaults. The
  // biases below go through toEigen directly and become zero when absent.
  if (m.gyro_scale()) p.gyro_scale_vec = toEigen(m.gyro_scale());
  if (m.accel_scale()) p.accel_scale_vec = toEigen(m.accel_scale());
  p.accel_bias_m_sec2 = toEigen(m.accel_bias_m_sec2());
  p.gyro_bias_rad_sec = toEigen(m.gyro_bias_rad_sec());
  // Each matrix falls back to the value the default-constructed record already holds.
  p.accel_nonorth = fromMat3(m.accel_nonorth(), p.accel_nonorth);
  p.gyro_nonorth = fromMat3(m.gyro_nonorth(), p.gyro_nonorth);
  p.gyro_g_sensitivity_rad_sec_per_m_sec2 =
      fromMat3(m.gyro_g_sensitivity(), p.gyro_g_sensitivity_rad_sec_per_m_sec2);
  p.dt_reference_accel_sec = m.dt_reference_accel_sec();
  p.dt_reference_gyro_sec = m.dt_reference_gyro_sec();
  p.t_imu_body_imu = fromSe3(m.t_imu_body_imu());
  p.nominal_sampling_period_sec = m.nominal_sampling_period_sec();
  p.accel_saturation_threshold_m_sec2 = m.accel_saturation_threshold_m_sec2();
  p.gyro_saturation_threshold_rad_sec = m.gyro_saturation_threshold_rad_sec();
  return p;
}

// A hand that was not written (offset 0 in buildHand) gives an empty optional, so the result marks
// that side as not tracked.
std::optional<mps::HandTrackingResult::OneSide> fromHand(const fb::Hand* hand) {
  if (hand == nullptr) return std::nullopt;
  mps::HandTrackingResult::OneSide side;
  side.confidence = hand->confidence();
  if (const auto* landmarks = hand->landmark_positions_device()) {
    // At most kNumHandLandmarks positions are read. Extra entries are ignored, and missing ones
    // keep their defaults. Example: with 25 stored and room for 21, the first 21 are taken.
    const std::size_t count = std::min<std::size_t>(landmarks->size(), mps::kNumHandLandmarks);
    for (std::size_t i = 0; i < count; ++i) {
      side.landmark_positions_device[i] = toEigen(landmarks->Get(static_cast<flatbuffers::uoffset_t>(i)));
    }
  }
  side.transform_device_wrist = fromSe3(hand->transform_device_wrist());
  // Normals are set only when the sub-table exists. Otherwise the optional stays empty, matching
  // an encoder call without normals.
  if (const auto* normals = hand->normals()) {
    mps::HandTrackingResult::OneSide::WristAndPalmNormals n;
    n.palm_normal_device = toEigen(normals->palm_normal_device());
    n.wrist_normal_device = toEigen(normals->wrist_normal_device());
    side.wrist_and_palm_normal_device = n;
  }
  return side;
}

template <typename Sample>
void readSampleTimes(const fb::TendrelAxisSample& in, Sample& out) {
  out.wristband_timestamp_ns = in.wristband_timestamp_ns();
  if (in.has_device_timestamp()) out.device_timestamp_ns = in.device_timestamp_ns();
}

// The tracking timestamp is stored in microseconds and the UTC timestamp in nanoseconds. Each is
// rebuilt with its own duration type.
mps::OpenLoopTrajectoryPose fromVioPose(const fb::VioPose& p) {
  mps::OpenLoopTrajectoryPose pose;
  pose.tracking_timestamp = std::chrono::microseconds(p.tracking_timestamp_us());
  pose.utc_timestamp = std::chrono::nanoseconds(p.utc_timestamp_ns());
  pose.quality_score = p.quality_score();
  pose.session_uid = str(p.session_uid());
  pose.transform_odometry_device = fromSe3(p.transform_odometry_device());
  pose.device_linear_velocity_odometry = toEigen(p.device_linear_velocity_odometry());
  pose.angular_velocity_device = toEigen(p.angular_velocity_device());
  pose.gravity_odometry = toEigen(p.gravity_odometry());
  return pose;
}

}  // namespace

// ============================== encoders ==============================

Bytes encodeImage(const dp::ImageData& image, const dp::ImageDataRecord& record) {
  // The builder starts with room for the pixels plus 256 bytes so a frame usually fits without the
  // builder regrowing and copying megabytes. It still grows if the estimate is short.
  FlatBufferBuilder b(image.pixel_frame ? image.pixel_frame->pixels.size() + 256 : 256);
  // Stays 0 when the image has no pixel frame. decodeImage then leaves pixel_frame empty.
  Offset<fb::PixelFrame> frame = 0;
  if (const auto& f = image.pixel_frame) {
    const auto codec = b.CreateString(f->codec_name);
    const auto pixels = b.CreateVector(f->pixels);
    frame = fb::CreatePixelFrame(b, f->pixel_format, f->encoding, f->width, f->height, f->stride, f->stride2, codec,
                                 f->key_frame_timestamp, f->key_frame_index, f->codec_quality, pixels);
  }
  b.Finish(fb::CreateCameraFrame(b, record.camera_id, record.group_id, record.group_mask, record.frame_number,
                                 record.exposure_duration, record.gain, record.capture_timestamp_ns,
                                 record.arrival_timestamp_ns, record.temperature, frame));
  return finish(b);
}

Bytes encodeAudio(const dp::AudioData& data, const dp::AudioDataRecord& record, std::uint8_t channelCount,
                  std::uint32_t sampleRate) {
  // Reserves four bytes per sample, which matches the 32-bit samples decodeAudio reads back, plus
  // room for the table.
  FlatBufferBuilder b(data.data.size() * 4 + 256);
  const auto samples = b.CreateVector(data.data);
  const auto stamps = b.CreateVector(record.capture_timestamps_ns);
  // Channel count and sample rate come in as arguments because neither AudioData nor
  // AudioDataRecord holds them. decodeAudio returns them beside the data.
  b.Finish(fb::CreateAudioBlock(b, samples, stamps, record.audio_muted, channelCount, sampleRate));
  return finish(b);
}

Bytes encodeMotionBatch(const std::string& label, const std::vector<dp::MotionData>& samples) {
  // The samples are converted into a contiguous array of MotionSample structs first, because
  // CreateVectorOfStructs copies one block.
  FlatBufferBuilder b(samples.size() * sizeof(fb::MotionSample) + 128);
  std::vector<fb::MotionSample> packed;
  packed.reserve(samples.size());
  for (const auto& m : samples) packed.push_back(toSample(m));
  const auto labelOffset = b.CreateString(label);
  const auto vector = b.CreateVectorOfStructs(packed);
  b.Finish(fb::CreateMotionBatch(b, labelOffset, vector));
  return finish(b);
}

Bytes encodeBarometer(const dp::BarometerData& s) {
  // Only scalars here, so a small fixed buffer is enough. The builder grows if it is not.
  FlatBufferBuilder b(128);
  b.Finish(fb::CreateBarometer(b, s.capture_timestamp_ns, s.temperature, s.pressure));
  return finish(b);
}

Bytes encodeLocation(const dp::GpsData& s) {
  FlatBufferBuilder b(256);
  const auto provider = b.CreateString(s.provider);
  b.Finish(fb::CreateLocation(b, s.capture_timestamp_ns, s.utc_time_ms, provider, s.latitude, s.longitude,
                              s.altitude, s.accuracy, s.verticalAccuracy, s.speed));
  return finish(b);
}

Bytes encodePpg(const dp::PpgData& s) {
  FlatBufferBuilder b(128);
  b.Finish(fb::CreatePpg(b, s.capture_timestamp_ns, s.value, s.led_current_ma, s.integration_time_us));
  return finish(b);
}

Bytes encodeBluetoothBeacons(const std::vector<dp::BluetoothBeaconData>& beacons) {
  FlatBufferBuilder b(256);
  // Each beacon's strings are created before its own table, and the offsets are collected until
  // every table is built. An empty input still writes an empty vector, which decodes to an empty
  // list.
  std::vector<Offset<fb::BluetoothBeacon>> offsets;
  for (const auto& s : beacons) {
    const auto uid = b.CreateString(s.unique_id);
    offsets.push_back(fb::CreateBluetoothBeacon(b, s.system_timestamp_ns, s.board_timestamp_ns,
                                                s.board_scan_request_start_timestamp_ns,
                                                s.board_scan_request_complete_timestamp_ns, uid, s.tx_power,
                                                s.rssi, s.freq_mhz));
  }
  // The offsets vector is created while the arguments are evaluated, before CreateBluetoothBeacons
  // starts the root table.
  b.Finish(fb::CreateBluetoothBeacons(b, b.CreateVector(offsets)));
  return finish(b);
}

Bytes encodeWifiBeacons(const std::vector<dp::WifiBeaconData>& beacons) {
  FlatBufferBuilder b(256);
  std::vector<Offset<fb::WifiBeacon>> offsets;
  for (const auto& s : beacons) {
    const auto ssid = b.CreateString(s.ssid);
    const auto bssid = b.CreateString(s.bssid_mac);
    // The per-antenna readings are written as a vector inside each beacon, so beacons can carry
    // different antenna counts.
    const auto perAntenna = b.CreateVector(s.rssi_per_antenna);
    offsets.push_back(fb::CreateWifiBeacon(b, s.system_timestamp_ns, s.board_timestamp_ns,
                                           s.board_scan_request_start_timestamp_ns,
                                           s.board_scan_request_complete_timestamp_ns, ssid, bssid, s.rssi,
                                           s.freq_mhz, perAntenna));
  }
  b.Finish(fb::CreateWifiBeacons(b, b.CreateVector(offsets)));
  return finish(b);
}

Bytes encodeEyeGaze(const mps::EyeGaze& g) {
  FlatBufferBuilder b(512);
  const auto& v = g.vergence;
  // The vergence sub-table and the session string are created before the root table. The two gaze
  // points are inline structs passed by pointer.
  const auto vergence = fb::CreateEyeGazeVergence(
      b, v.left_yaw, v.right_yaw, v.left_yaw_low, v.right_yaw_low, v.left_yaw_high, v.right_yaw_high, v.tx_left_eye,
      v.ty_left_eye, v.tz_left_eye, v.tx_right_eye, v.ty_right_eye, v.tz_right_eye, v.left_pitch, v.right_pitch,
      v.left_blink, v.right_blink, v.left_gaze_valid, v.right_gaze_valid, v.left_blink_valid, v.right_blink_valid);
  const auto uid = b.CreateString(g.session_uid);
  const fb::Vec3f point = toVec3f(g.spatial_gaze_point_in_cpf);
  const fb::Vec3f origin = toVec3f(g.combined_gaze_origin_in_cpf);
  // decodeEyeGaze reads this count back as microseconds.
  b.Finish(fb::CreateEyeGaze(b, g.tracking_timestamp.count(), g.yaw, g.pitch, g.depth, g.yaw_low, g.yaw_high,
                             g.pitch_low, g.pitch_high, vergence, uid, &point, &origin, g.spatial_gaze_point_valid,
                             g.combined_gaze_valid));
  return finish(b);
}

Bytes encodeHandTracking(const mps::HandTrackingResult& r) {
  FlatBufferBuilder b(2048);
  // A hand without a value is written as offset 0, which decodes as an empty optional for that
  // side.
  const Offset<fb::Hand> left = r.left_hand ? buildHand(b, *r.left_hand) : Offset<fb::Hand>(0);
  const Offset<fb::Hand> right = r.right_hand ? buildHand(b, *r.right_hand) : Offset<fb::Hand>(0);
  b.Finish(fb::CreateHandTracking(b, r.tracking_timestamp.count(), left, right));
  return finish(b);
}

Bytes encodeVioResult(const dp::FrontendOutput& r) {
  FlatBufferBuilder b(4096);
  // Every camera model and IMU model table is built before the online calibration table, and that
  // table before the root, as nesting requires.
  std::vector<Offset<fb::CameraModel>> cameras;
  for (const auto& p : r.online_calib.cam_parameters) cameras.push_back(buildCameraModel(b, p));
  std::vector<fb::Se3f> camPoses;
  for (const auto& t : r.online_calib.t_cam_body_imu) camPoses.push_back(toSe3(t));
  std::vector<Offset<fb::ImuModel>> imus;
  for (const auto& p : r.online_calib.imu_model_parameters) imus.push_back(buildImuModel(b, p));
  const auto cameraVector = b.CreateVector(cameras);
  const auto camPoseVector = b.CreateVectorOfStructs(camPoses);
  const auto offsetVector = b.CreateVector(r.online_calib.dt_ref_cam);
  const auto imuVector = b.CreateVector(imus);
  const auto calib = fb::CreateOnlineCalibration(b, cameraVector, camPoseVector, offsetVector, imuVector);
  // The session uid's bytes are written as a plain vector. decodeVioResult copies back at most as
  // many bytes as its fixed-size uid holds.
  const auto session = b.CreateVector(r.frontend_session_uid.data(), r.frontend_session_uid.size());
  const auto serials = b.CreateVectorOfStrings(r.camera_serials);
  const fb::Vec3f gravity = toVec3f(r.gravity_in_odometry);
  const fb::Se3f odomBody = toSe3(r.transform_odometry_bodyimu);
  const fb::Se3f bodyDevice = toSe3(r.transform_bodyimu_device);
  const fb::Vec3f linear = toVec3f(r.linear_velocity_in_odometry);
  const fb::Vec3f angular = toVec3f(r.angular_velocity_in_bodyimu);
  b.Finish(fb::CreateVioResult(b, session, r.frame_id, r.capture_timestamp_ns, r.unix_timestamp_ns, r.status,
                               r.pose_quality, r.visual_tracking_quality, calib, serials, &gravity, &odomBody,
                               &bodyDevice, &linear, &angular));
  return finish(b);
}

Bytes encodeVioPoses(const std::vector<mps::OpenLoopTrajectoryPose>& poses) {
  // Estimates about 256 bytes per pose for the initial buffer; the builder grows if that is short.
  FlatBufferBuilder b(256 + poses.size() * 256);
  std::vector<Offset<fb::VioPose>> offsets;
  for (const auto& p : poses) {
    const auto uid = b.CreateString(p.session_uid);
    const fb::Se3d pose = toSe3(p.transform_odometry_device);
    const fb::Vec3d linear = toVec3d(p.device_linear_velocity_odometry);
    const fb::Vec3d angular = toVec3d(p.angular_velocity_device);
    const fb::Vec3d gravity = toVec3d(p.gravity_odometry);
    offsets.push_back(fb::CreateVioPose(b, p.tracking_timestamp.count(), p.utc_timestamp.count(), p.quality_score,
                                        uid, &pose, &linear, &angular, &gravity));
  }
  b.Finish(fb::CreateVioPoses(b, b.CreateVector(offsets)));
  return finish(b);
}

Bytes encodeTendrelBatch(const dp::TendrelBatch& batch, const dp::TendrelBatchConfiguration& configuration) {
  FlatBufferBuilder b(4096);
  std::vector<Offset<fb::TendrelEmgSample>> emg;
  // Each EMG sample's channel values go into a vector of their own, so the samples can differ in
  // length. The device timestamp uses the same flag-plus-value form as the axis samples.
  for (const auto& s : batch.emg) {
    const auto values = b.CreateVector(s.channel_values);
    emg.push_back(fb::CreateTendrelEmgSample(b, s.wristband_timestamp_ns, s.device_timestamp_ns.has_value(),
                                             s.device_timestamp_ns.value_or(0), values));
  }
  std::vector<Offset<fb::TendrelAxisSample>> accel;
  for (const auto& s : batch.accel) accel.push_back(buildAxisSample(b, s, s.accel_msec2));
  std::vector<Offset<fb::TendrelAxisSample>> gyro;
  for (const auto& s : batch.gyro) gyro.push_back(buildAxisSample(b, s, s.gyro_radsec));
  const auto emgVector = b.CreateVector(emg);
  const auto accelVector = b.CreateVector(accel);
  const auto gyroVector = b.CreateVector(gyro);
  const auto model = b.CreateString(configuration.sensor_model);
  const auto json = b.CreateString(configuration.emg_calibration_params_json);
  // The configuration's strings are created before its table, which is then passed to the root
  // like any other child.
  const auto config = fb::CreateTendrelConfiguration(b, configuration.stream_id, model, configuration.device_id, json);
  b.Finish(fb::CreateTendrelBatch(b, batch.arrival_timestamp_ns, batch.batch_sequence_number,
                                  batch.emg_channel_count, batch.emg_bits_per_adc_reading, emgVector, accelVector,
                                  gyroVector, config));
  return finish(b);
}

Bytes encodeCalibration(const std::string& deviceSerial, const std::string& json) {
  // The calibration travels as the device serial plus the JSON text unchanged. decodeCalibration
  // parses the JSON again on the way in.
  FlatBufferBuilder b(json.size() + 128);
  const auto serial = b.CreateString(deviceSerial);
  const auto text = b.CreateString(json);
  b.Finish(fb::CreateDeviceCalibration(b, serial, text));
  return finish(b);
}

Bytes encodeTimeDomainMapping(const TimeDomainMapping& mapping) {
  FlatBufferBuilder b(64);
  // Three scalars in a fixed-size table; no child objects to build first.
  b.Finish(fb::CreateTimeDomainMapping(b, mapping.localTimestampNs, mapping.deviceTimestampNs, mapping.sequence));
  return finish(b);
}

// ============================== decoders ==============================

std::optional<ImageFrame> decodeImage(const std::uint8_t* data, std::size_t size) {
  // The aligned copy must outlive every read below, because root and all the field pointers point
  // into it.
  const AlignedPayload payload(data, size);
  const auto* root = verifiedRoot<fb::CameraFrame>(payload);
  if (root == nullptr) return std::nullopt;
  ImageFrame out;
  auto& r = out.record;
  r.camera_id = root->camera_id();
  r.group_id = root->group_id();
  r.group_mask = root->group_mask();
  r.frame_number = root->frame_number();
  r.exposure_duration = root->exposure_duration();
  r.gain = root->gain();
  r.capture_timestamp_ns = root->capture_timestamp_ns();
  r.arrival_timestamp_ns = root->arrival_timestamp_ns();
  r.temperature = root->temperature();
  // The pixel frame is created only when the table has one. Otherwise pixel_frame stays empty, as
  // it was before encoding.
  if (const auto* f = root->frame()) {
    auto frame = std::make_shared<dp::PixelFrame>();
    // The two format fields are read back into pixel_format and encoding, the fields encodeImage
    // wrote into them.
    frame->pixel_format = f->format_code();
    frame->encoding = f->format_code2();
    frame->width = f->width();
    frame->height = f->height();
    frame->stride = f->stride();
    frame->stride2 = f->stride2();
    frame->codec_name = str(f->codec());
    frame->key_frame_timestamp = f->key_frame_timestamp();
    frame->key_frame_index = f->key_frame_index();
    frame->codec_quality = f->codec_quality();
    // A single block copy, since the pixels are bytes.
    frame->pixels = copyVector<std::uint8_t>(f->pixels());
    out.image.pixel_frame = std::move(frame);
  }
  return out;
}

std::optional<AudioBlock> decodeAudio(const std::uint8_t* data, std::size_t size) {
  const AlignedPayload payload(data, size);
  const auto* root = verifiedRoot<fb::AudioBlock>(payload);
  // Only the 64-bit timestamp vector needs the alignment check. The 32-bit samples are copied
  // element by element.
  if (root == nullptr || !elementsAligned(root->capture_timestamps_ns())) return std::nullopt;
  AudioBlock out;
  out.data.data = copyVector<std::int32_t>(root->samples());
  std::int64_t peak = 0;
  // The absolute value is taken in 64 bits because negating the lowest int32 overflows. Example:
  // -2147483648 gives a peak of 2147483648. An empty block gives 0.
  for (const std::int32_t s : out.data.data) peak = std::max<std::int64_t>(peak, s < 0 ? -std::int64_t{s} : s);
  out.data.max_amplitude = peak;
  out.record.capture_timestamps_ns = copyVector<std::int64_t>(root->capture_timestamps_ns());
  out.record.audio_muted = root->muted();
  out.channelCount = root->channel_count();
  out.sampleRate = root->sample_rate();
  return out;
}

std::optional<MotionBatch> decodeMotionBatch(const std::uint8_t* data, std::size_t size) {
  const AlignedPayload payload(data, size);
  const auto* root = verifiedRoot<fb::MotionBatch>(payload);
  // MotionSample holds 64-bit timestamps, so its struct vector must be eight-byte aligned before
  // any sample is read in place.
  if (root == nullptr || !elementsAligned(root->samples())) return std::nullopt;
  MotionBatch out;
  out.label = str(root->label());
  if (const auto* samples = root->samples()) {
    out.samples.reserve(samples->size());
    // Each element is a pointer to a struct inside the verified buffer and is copied out by
    // fromSample.
    for (const fb::MotionSample* s : *samples) out.samples.push_back(fromSample(*s));
  }
  return out;
}

std::optional<dp::BarometerData> decodeBarometer(const std::uint8_t* data, std::size_t size) {
  const AlignedPayload payload(data, size);
  const auto* root = verifiedRoot<fb::Barometer>(payload);
  if (root == nullptr) return std::nullopt;
  dp::BarometerData out;
  out.capture_timestamp_ns = root->capture_timestamp_ns();
  out.temperature = root->temperature();
  out.pressure = root->pressure();
  return out;
}

// Serves both GNSS events and phone locations, which share the Location table.
std::optional<dp::GpsData> decodeLocation(const std::uint8_t* data, std::size_t size) {
  const AlignedPayload payload(data, size);
  const auto* root = verifiedRoot<fb::Location>(payload);
  if (root == nullptr) return std::nullopt;
  dp::GpsData out;
  out.capture_timestamp_ns = root->capture_timestamp_ns();
  out.utc_time_ms = root->utc_time_ms();
  out.provider = str(root->provider());
  out.latitude = root->latitude();
  out.longitude = root->longitude();
  out.altitude = root->altitude();
  out.accuracy = root->accuracy();
  out.verticalAccuracy = root->vertical_accuracy();
  out.speed = root->speed();
  return out;
}

std::optional<dp::PpgData> decodePpg(const std::uint8_t* data, std::size_t size) {
  const AlignedPayload payload(data, size);
  const auto* root = verifiedRoot<fb::Ppg>(payload);
  if (root == nullptr) return std::nullopt;
  dp::PpgData out;
  out.capture_timestamp_ns = root->capture_timestamp_ns();
  out.value = root->value();
  out.led_current_ma = root->led_current_ma();
  out.integration_time_us = root->integration_time_us();
  return out;
}

std::optional<std::vector<dp::BluetoothBeaconData>> decodeBluetoothBeacons(const std::uint8_t* data,
                                                                           std::size_t size) {
  const AlignedPayload payload(data, size);
  const auto* root = verifiedRoot<fb::BluetoothBeacons>(payload);
  if (root == nullptr) return std::nullopt;
  std::vector<dp::BluetoothBeaconData> out;
  // A missing beacons vector yields an empty list, not an empty optional. Only a payload that
  // fails verification gives the empty optional.
  if (const auto* beacons = root->beacons()) {
    for (const fb::BluetoothBeacon* s : *beacons) {
      dp::BluetoothBeaconData d;
      d.system_timestamp_ns = s->system_timestamp_ns();
      d.board_timestamp_ns = s->board_timestamp_ns();
      d.board_scan_request_start_timestamp_ns = s->board_scan_request_start_timestamp_ns();
      d.board_scan_request_complete_timestamp_ns = s->board_scan_request_complete_timestamp_ns();
      d.unique_id = str(s->unique_id());
      d.tx_power = s->tx_power();
      d.rssi = s->rssi();
      d.freq_mhz = s->freq_mhz();
      out.push_back(std::move(d));
    }
  }
  return out;
}

std::optional<std::vector<dp::WifiBeaconData>> decodeWifiBeacons(const std::uint8_t* data, std::size_t size) {
  const AlignedPayload payload(data, size);
  const auto* root = verifiedRoot<fb::WifiBeacons>(payload);
  if (root == nullptr) return std::nullopt;
  std::vector<dp::WifiBeaconData> out;
  if (const auto* beacons = root->beacons()) {
    for (const fb::WifiBeacon* s : *beacons) {
      dp::WifiBeaconData d;
      d.system_timestamp_ns = s->system_timestamp_ns();
      d.board_timestamp_ns = s->board_timestamp_ns();
      d.board_scan_request_start_timestamp_ns = s->board_scan_request_start_timestamp_ns();
      d.board_scan_request_complete_timestamp_ns = s->board_scan_request_complete_timestamp_ns();
      d.ssid = str(s->ssid());
      d.bssid_mac = str(s->bssid_mac());
      d.rssi = s->rssi();
      d.freq_mhz = s->freq_mhz();
      // Copied element by element as floats, so the reading count follows the stored vector.
      d.rssi_per_antenna = copyVector<float>(s->rssi_per_antenna());
      out.push_back(std::move(d));
    }
  }
  return out;
}

std::optional<mps::EyeGaze> decodeEyeGaze(const std::uint8_t* data, std::size_t size) {
  const AlignedPayload payload(data, size);
  const auto* root = verifiedRoot<fb::EyeGaze>(payload);
  if (root == nullptr) return std::nullopt;
  mps::EyeGaze g;
  // The counterpart of the count encodeEyeGaze writes, rebuilt as microseconds.
  g.tracking_timestamp = std::chrono::microseconds(root->tracking_timestamp_us());
  g.yaw = root->yaw();
  g.pitch = root->pitch();
  g.depth = root->depth();
  g.yaw_low = root->yaw_low();
  g.yaw_high = root->yaw_high();
  g.pitch_low = root->pitch_low();
  g.pitch_high = root->pitch_high();
  // Without a vergence sub-table, every vergence field keeps the default of a new mps::EyeGaze.
  if (const auto* v = root->vergence()) {
    auto& out = g.vergence;
    out.left_yaw = v->left_yaw();
    out.right_yaw = v->right_yaw();
    out.left_yaw_low = v->left_yaw_low();
    out.right_yaw_low = v->right_yaw_low();
    out.left_yaw_high = v->left_yaw_high();
    out.right_yaw_high = v->right_yaw_high();
    out.tx_left_eye = v->tx_left_eye();
    out.ty_left_eye = v->ty_left_eye();
    out.tz_left_eye = v->tz_left_eye();
    out.tx_right_eye = v->tx_right_eye();
    out.ty_right_eye = v->ty_right_eye();
    out.tz_right_eye = v->tz_right_eye();
    out.left_pitch = v->left_pitch();
    out.right_pitch = v->right_pitch();
    out.left_blink = v->left_blink();
    out.right_blink = v->right_blink();
    out.left_gaze_valid = v->left_gaze_valid();
    out.right_gaze_valid = v->right_gaze_valid();
    out.left_blink_valid = v->left_blink_valid();
    out.right_blink_valid = v->right_blink_valid();
  }
  g.session_uid = str(root->session_uid());
  g.spatial_gaze_point_in_cpf = toEigen(root->spatial_gaze_point_in_cpf());
  g.combined_gaze_origin_in_cpf = toEigen(root->combined_gaze_origin_in_cpf());
  g.spatial_gaze_point_valid = root->spatial_gaze_point_valid();
  g.combined_gaze_valid = root->combined_gaze_valid();
  return g;
}

std::optional<mps::HandTrackingResult> decodeHandTracking(const std::uint8_t* data, std::size_t size) {
  const AlignedPayload payload(data, size);
  const auto* root = verifiedRoot<fb::HandTracking>(payload);
  if (root == nullptr) return std::nullopt;
  // Both hands' landmark vectors are checked before either is read, so a misaligned vector rejects
  // the whole result instead of returning one hand.
  for (const fb::Hand* hand : {root->left_hand(), root->right_hand()}) {
    if (hand != nullptr && !elementsAligned(hand->landmark_positions_device())) return std::nullopt;
  }
  mps::HandTrackingResult r;
  r.tracking_timestamp = std::chrono::microseconds(root->tracking_timestamp_us());
  r.left_hand = fromHand(root->left_hand());
  r.right_hand = fromHand(root->right_hand());
  return r;
}

std::optional<dp::FrontendOutput> decodeVioResult(const std::uint8_t* data, std::size_t size) {
  const AlignedPayload payload(data, size);
  const auto* root = verifiedRoot<fb::VioResult>(payload);
  if (root == nullptr) return std::nullopt;
  // dt_ref_cam holds 64-bit values, so its alignment is checked before anything is decoded.
  if (root->online_calib() != nullptr && !elementsAligned(root->online_calib()->dt_ref_cam())) return std::nullopt;
  dp::FrontendOutput r;
  if (const auto* session = root->session_id()) {
    // Copies no more bytes than the fixed-size uid holds. A shorter stored id leaves the remaining
    // bytes as they were in the new record.
    const std::size_t count = std::min<std::size_t>(session->size(), r.frontend_session_uid.size());
    std::copy_n(session->begin(), count, r.frontend_session_uid.begin());
  }
  r.frame_id = root->frame_id();
  r.capture_timestamp_ns = root->capture_timestamp_ns();
  r.unix_timestamp_ns = root->unix_timestamp_ns();
  r.status = root->status();
  r.pose_quality = root->pose_quality();
  r.visual_tracking_quality = root->visual_tracking_quality();
  if (const auto* calib = root->online_calib()) {
    if (const auto* cams = calib->cam_parameters()) {
      for (const fb::CameraModel* c : *cams) r.online_calib.cam_parameters.push_back(fromCameraModel(*c));
    }
    if (const auto* poses = calib->t_cam_body_imu()) {
      // Each Se3f struct pointer is converted with fromSe3, so camera poses come back in the order
      // they were written.
      for (const fb::Se3f* t : *poses) r.online_calib.t_cam_body_imu.push_back(fromSe3(t));
    }
    // An absent vector gives an empty list of time offsets.
    r.online_calib.dt_ref_cam = copyVector<std::int64_t>(calib->dt_ref_cam());
    if (const auto* imus = calib->imu_model_parameters()) {
      for (const fb::ImuModel* m : *imus) r.online_calib.imu_model_parameters.push_back(fromImuModel(*m));
    }
  }
  if (const auto* serials = root->camera_serials()) {
    for (const flatbuffers::String* s : *serials) r.camera_serials.push_back(str(s));
  }
  r.gravity_in_odometry = toEigen(root->gravity_in_odometry());
  r.transform_odometry_bodyimu = fromSe3(root->transform_odometry_bodyimu());
  r.transform_bodyimu_device = fromSe3(root->transform_bodyimu_device());
  r.linear_velocity_in_odometry = toEigen(root->linear_velocity_in_odometry());
  r.angular_velocity_in_bodyimu = toEigen(root->angular_velocity_in_bodyimu());
  return r;
}

std::optional<std::vector<mps::OpenLoopTrajectoryPose>> decodeVioPoses(const std::uint8_t* data, std::size_t size) {
  const AlignedPayload payload(data, size);
  const auto* root = verifiedRoot<fb::VioPoses>(payload);
  if (root == nullptr) return std::nullopt;
  std::vector<mps::OpenLoopTrajectoryPose> out;
  if (const auto* poses = root->poses()) {
    out.reserve(poses->size());
    for (const fb::VioPose* p : *poses) out.push_back(fromVioPose(*p));
  }
  return out;
}

std::optional<TendrelBatchWithConfiguration> decodeTendrelBatch(const std::uint8_t* data, std::size_t size) {
  const AlignedPayload payload(data, size);
  const auto* root = verifiedRoot<fb::TendrelBatch>(payload);
  if (root == nullptr) return std::nullopt;
  TendrelBatchWithConfiguration out;
  auto& batch = out.batch;
  batch.arrival_timestamp_ns = root->arrival_timestamp_ns();
  batch.batch_sequence_number = root->batch_sequence_number();
  batch.emg_channel_count = root->emg_channel_count();
  batch.emg_bits_per_adc_reading = root->emg_bits_per_adc_reading();
  if (const auto* emg = root->emg()) {
    for (const fb::TendrelEmgSample* s : *emg) {
      dp::TendrelEmgSample sample;
      sample.wristband_timestamp_ns = s->wristband_timestamp_ns();
      // The device timestamp is restored only when the presence flag was written, as in
      // readSampleTimes.
      if (s->has_device_timestamp()) sample.device_timestamp_ns = s->device_timestamp_ns();
      sample.channel_values = copyVector<std::uint16_t>(s->channel_values());
      batch.emg.push_back(std::move(sample));
    }
  }
  if (const auto* accel = root->accel()) {
    for (const fb::TendrelAxisSample* s : *accel) {
      dp::TendrelAccelSample sample;
      readSampleTimes(*s, sample);
      sample.accel_msec2 = toArray(s->value());
      batch.accel.push_back(sample);
    }
  }
  if (const auto* gyro = root->gyro()) {
    for (const fb::TendrelAxisSample* s : *gyro) {
      dp::TendrelGyroSample sample;
      readSampleTimes(*s, sample);
      sample.gyro_radsec = toArray(s->value());
      batch.gyro.push_back(sample);
    }
  }
  // Without a configuration table, every configuration field keeps its default.
  if (const auto* c = root->configuration()) {
    out.configuration.stream_id = c->stream_id();
    out.configuration.sensor_model = str(c->sensor_model());
    out.configuration.device_id = c->device_id();
    out.configuration.emg_calibration_params_json = str(c->emg_calibration_params_json());
  }
  return out;
}

// The payload must verify and its JSON must parse. A calibration text that
// parseDeviceCalibrationJson rejects makes the whole message undecodable, even though serial and
// text were read.
std::optional<CalibrationMessage> decodeCalibration(const std::uint8_t* data, std::size_t size) {
  const AlignedPayload payload(data, size);
  const auto* root = verifiedRoot<fb::DeviceCalibration>(payload);
  if (root == nullptr) return std::nullopt;
  CalibrationMessage out;
  out.deviceSerial = str(root->device_serial());
  out.json = str(root->json());
  auto parsed = parseDeviceCalibrationJson(out.json);
  if (!parsed) return std::nullopt;
  out.calibration = std::move(*parsed);
  return out;
}

// Reads the three scalars in the same order encodeTimeDomainMapping writes them.
std::optional<TimeDomainMapping> decodeTimeDomainMapping(const std::uint8_t* data, std::size_t size) {
  const AlignedPayload payload(data, size);
  const auto* root = verifiedRoot<fb::TimeDomainMapping>(payload);
  if (root == nullptr) return std::nullopt;
  return TimeDomainMapping{root->local_timestamp_ns(), root->device_timestamp_ns(), root->sequence()};
}

// ============================== dispatch ==============================

bool isDecodableType(std::uint16_t messageType) {
  using zendel::MessageType;
  // Lists the same type codes that verifyPayload handles. Any other code, including one outside
  // the enum, gives false.
  switch (static_cast<MessageType>(messageType)) {
    case MessageType::AUDIO_REC_DATA:
    case MessageType::WIFI_BEACONS:
    case MessageType::BLE_BEACONS:
    case MessageType::PHONE_LOCATION_DATA:
    case MessageType::FACTORY_CALIBRATION:
    case MessageType::SLAM_CAMERA_FRAME:
    case MessageType::ET_CAMERA_FRAME:
    case MessageType::POV_CAMERA_FRAME:
    case MessageType::IMU_EVENT:
    case MessageType::BARO_EVENT:
    case MessageType::MAG_EVENT:
    case MessageType::PPG_EVENT:
    case MessageType::GNSS_EVENT:
    case MessageType::TIME_DOMAIN_MAPPING_EVENT:
    case MessageType::EMG_IMU_BATCH:
    case MessageType::MP_ET_RESULT:
    case MessageType::MP_HT_RESULT:
    case MessageType::MP_VIO_RESULT:
    case MessageType::MP_VIO_HIGH_FREQUENCY_POSE:
      return true;
    default:
      return false;
  }
}

// Only the FlatBuffers structure is checked here. A payload that passes can still fail to decode:
// the decoders also test vector alignment and, for calibration, parse the JSON.
bool verifyPayload(std::uint16_t messageType, const std::uint8_t* data, std::size_t size) {
  using zendel::MessageType;
  switch (static_cast<MessageType>(messageType)) {
    case MessageType::AUDIO_REC_DATA: return verifies<fb::AudioBlock>(data, size);
    case MessageType::WIFI_BEACONS: return verifies<fb::WifiBeacons>(data, size);
    case MessageType::BLE_BEACONS: return verifies<fb::BluetoothBeacons>(data, size);
    // Several message types share one table: phone location and GNSS use Location, the three
    // camera kinds use CameraFrame, and IMU and magnetometer use MotionBatch.
    case MessageType::PHONE_LOCATION_DATA:
    case MessageType::GNSS_EVENT: return verifies<fb::Location>(data, size);
    case MessageType::FACTORY_CALIBRATION: return verifies<fb::DeviceCalibration>(data, size);
    case MessageType::SLAM_CAMERA_FRAME:
    case MessageType::ET_CAMERA_FRAME:
    case MessageType::POV_CAMERA_FRAME: return verifies<fb::CameraFrame>(data, size);
    case MessageType::IMU_EVENT:
    case MessageType::MAG_EVENT: return verifies<fb::MotionBatch>(data, size);
    case MessageType::BARO_EVENT: return verifies<fb::Barometer>(data, size);
    case MessageType::PPG_EVENT: return verifies<fb::Ppg>(data, size);
    case MessageType::TIME_DOMAIN_MAPPING_EVENT: return verifies<fb::TimeDomainMapping>(data, size);
    case MessageType::EMG_IMU_BATCH: return verifies<fb::TendrelBatch>(data, size);
    case MessageType::MP_ET_RESULT: return verifies<fb::EyeGaze>(data, size);
    case MessageType::MP_HT_RESULT: return verifies<fb::HandTracking>(data, size);
    case MessageType::MP_VIO_RESULT: return verifies<fb::VioResult>(data, size);
    case MessageType::MP_VIO_HIGH_FREQUENCY_POSE: return verifies<fb::VioPoses>(data, size);
    default: return false;
  }
}

}  // namespace vandra::streams
