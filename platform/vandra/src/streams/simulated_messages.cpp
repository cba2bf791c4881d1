/*
 * Builds the bytes of one message of any simulated stream, deterministically from a seed, the
 * message's index within its stream and its timestamp. makeSimulatedMessage looks up the stream's
 * message type in the constant stream table, fills the sensor structures of that stream with
 * smooth signals plus seeded noise, and passes them to the matching payload encoder. The table
 * also fixes each stream's period and how many records a message carries, and these agree with the
 * counts and spacings built here. Nothing here keeps state between calls, so equal arguments give
 * equal payloads.
 */
#include "streams/simulated_messages.h"

#include <cmath>
#include <memory>

#include "streams/payload_codec.h"
#include "zendel/oss/device_calibration_json.h"

namespace vandra::streams {

namespace {

// Nanoseconds per millisecond; every timestamp here is in nanoseconds.
constexpr std::int64_t kMs = 1'000'000;

// Cheap deterministic noise in [-1, 1) from a seed and two counters.
double noise(std::uint64_t seed, std::uint64_t a, std::uint64_t b = 0) {
  // Mixes the seed and both counters into one 64-bit word; unsigned overflow wraps, so the result
  // is fixed for given inputs, and a different b gives an independent value for the same sample.
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL ^ (a + 0x632BE59BD9B4E019ULL) * 0xBF58476D1CE4E5B9ULL ^
                    (b + 1) * 0x94D049BB133111EBULL;
  x ^= x >> 31;
  x *= 0xD6E8FEB86659FD93ULL;
  x ^= x >> 32;
  // The top 53 bits, divided by 2^52, lie in [0, 2); subtracting 1 gives [-1, 1).
  return static_cast<double>(x >> 11) / static_cast<double>(1ULL << 52) - 1.0;
}

// Narrows to float for the single-precision sensor fields.
float f(double v) { return static_cast<float>(v); }

dp::MotionData imuSample(std::uint64_t seed, std::uint64_t n, std::int64_t t) {
  // With n = message index * 10 + sample, s advances 0.001 per sample, in step with the 1 ms
  // spacing of the samples, so the sines run on without a jump from one message to the next (n =
  // 2500 gives s = 2.5).
  const double s = static_cast<double>(n) * 0.001;
  dp::MotionData m;
  m.accel_valid = true;
  m.gyro_valid = true;
  m.mag_valid = false;
  m.temperature = 31.5 + 0.01 * noise(seed, n, 1);
  m.capture_timestamp_ns = t;
  // Every sample arrives 2 ms after its capture.
  m.arrival_timestamp_ns = t + 2 * kMs;
  // Accelerometer: small sway on x and z, gravity of 9.81 on y, with noise of up to 0.01 on x and
  // y.
  m.accel_msec2 = {f(0.2 * std::sin(2.0 * s) + 0.01 * noise(seed, n, 2)), f(9.81 + 0.01 * noise(seed, n, 3)),
                   f(0.1 * std::cos(1.3 * s))};
  m.gyro_radsec = {f(0.05 * std::sin(0.7 * s)), f(0.02 * noise(seed, n, 4)), f(0.03 * std::cos(0.5 * s))};
  return m;
}

// A magnetometer-only sample: only mag_valid is set here, and the field components stay near
// constant with noise of 1e-7.
dp::MotionData magSample(std::uint64_t seed, std::uint64_t n, std::int64_t t) {
  dp::MotionData m;
  m.mag_valid = true;
  m.temperature = 30.0;
  m.capture_timestamp_ns = t;
  m.arrival_timestamp_ns = t + 2 * kMs;
  m.mag_tesla = {f(2.1e-5 + 1e-7 * noise(seed, n, 5)), f(-4.0e-6), f(4.3e-5 + 1e-7 * noise(seed, n, 6))};
  return m;
}

// Encodes a raw frame of width x height pixels with `channels` bytes each, plus its record;
// `format` is the pixel-format code stored with the frame.
Bytes image(std::uint64_t seed, std::uint64_t n, std::int64_t t, std::uint32_t cameraId, std::uint32_t width,
            std::uint32_t height, std::uint8_t format, std::uint32_t channels) {
  auto frame = std::make_shared<dp::PixelFrame>();
  frame->pixel_format = format;
  frame->encoding = static_cast<std::uint8_t>(dp::PixelEncoding::Raw);
  frame->width = width;
  frame->height = height;
  // Rows are packed, so Rgb's 64 pixels of 3 bytes give a stride of 192 and 192 * 48 = 9216 bytes.
  frame->stride = width * channels;
  frame->codec_name = "raw";
  // Key-frame time in seconds, from the nanosecond timestamp.
  frame->key_frame_timestamp = static_cast<double>(t) * 1e-9;
  frame->key_frame_index = static_cast<std::uint32_t>(n);
  frame->codec_quality = 90;
  frame->pixels.resize(static_cast<std::size_t>(frame->stride) * height);
  for (std::size_t i = 0; i < frame->pixels.size(); ++i) {
    // A byte ramp that wraps at 256 and shifts by 3 per frame and by the seed, so consecutive
    // frames and different seeds differ.
    frame->pixels[i] = static_cast<std::uint8_t>((i + n * 3 + seed) & 0xFF);
  }
  dp::ImageData data;
  data.pixel_frame = std::move(frame);
  dp::ImageDataRecord record;
  record.camera_id = cameraId;
  record.group_id = n;
  // The camera id doubles as the group mask.
  record.group_mask = cameraId;
  record.frame_number = n;
  record.exposure_duration = 0.008;
  record.gain = 1.5;
  record.capture_timestamp_ns = t;
  record.arrival_timestamp_ns = t + 5 * kMs;
  record.temperature = 35.0;
  return encodeImage(data, record);
}

// A pose rotated by `a` radians about z and placed on the unit circle at height 0.1; poseD does
// the same in double precision at height 1.6.
velkin::tools::SE3f poseF(double a) {
  return velkin::tools::SE3f(Eigen::Quaternionf(Eigen::AngleAxisf(f(a), Eigen::Vector3f::UnitZ())),
                             Eigen::Vector3f(f(std::cos(a)), f(std::sin(a)), 0.1F));
}
velkin::tools::SE3d poseD(double a) {
  return velkin::tools::SE3d(Eigen::Quaterniond(Eigen::AngleAxisd(a, Eigen::Vector3d::UnitZ())),
                             Eigen::Vector3d(std::cos(a), std::sin(a), 1.6));
}

// The same seed gives the same session id, shared by eye gaze and high-frequency poses.
std::string sessionUid(std::uint64_t seed) { return "sim-session-" + std::to_string(seed); }

mps::HandTrackingResult::OneSide hand(std::uint64_t seed, std::uint64_t n, double side) {
  mps::HandTrackingResult::OneSide h;
  // Confidence stays within [0.85, 0.95).
  h.confidence = 0.9 + 0.05 * noise(seed, n, 20);
  for (std::size_t i = 0; i < h.landmark_positions_device.size(); ++i) {
    h.landmark_positions_device[i] = Eigen::Vector3d(side * 0.2 + 0.01 * static_cast<double>(i), -0.3, 0.4);
  }
  h.transform_device_wrist = poseD(0.01 * static_cast<double>(n));
  // Normals are given only for even n; for odd n the field stays as default-constructed.
  if (n % 2 == 0) {
    mps::HandTrackingResult::OneSide::WristAndPalmNormals normals;
    normals.palm_normal_device = Eigen::Vector3d(0.0, 0.0, 1.0);
    normals.wrist_normal_device = Eigen::Vector3d(0.0, 1.0, 0.0);
    h.wrist_and_palm_normal_device = normals;
  }
  return h;
}

// The times of a beacon seen at t: stamped by the board a millisecond
// earlier, its scan requested startMs and completed completeMs before t.
template <typename Beacon>
void stampScan(Beacon& beacon, std::int64_t t, std::int64_t startMs, std::int64_t completeMs) {
  // With startMs 100 and completeMs 2 (Bluetooth), the scan request starts at t - 100 ms and
  // completes at t - 2 ms; the board stamp is t - 1 ms.
  beacon.system_timestamp_ns = t;
  beacon.board_timestamp_ns = t - kMs;
  beacon.board_scan_request_start_timestamp_ns = t - startMs * kMs;
  beacon.board_scan_request_complete_timestamp_ns = t - completeMs * kMs;
}

dp::FrontendOutput vioResult(std::uint64_t seed, std::uint64_t n, std::int64_t t) {
  dp::FrontendOutput r;
  for (std::size_t i = 0; i < r.frontend_session_uid.size(); ++i) {
    // Session id bytes are the low byte of seed * 16 + i, so they depend on the seed only, not on
    // the frame.
    r.frontend_session_uid[i] = static_cast<std::uint8_t>((seed * 16 + i) & 0xFF);
  }
  r.frame_id = static_cast<std::uint32_t>(n);
  r.capture_timestamp_ns = t;
  // Unix time is a fixed constant plus t, so it moves with the capture time.
  r.unix_timestamp_ns = 1'700'000'000'000'000'000LL + t;
  r.status = 0;
  r.pose_quality = 1;
  r.visual_tracking_quality = 2;
  // Two cameras with equal intrinsics; the second is rotated 0.5 rad and offset by 1000 in
  // dt_ref_cam.
  for (int c = 0; c < 2; ++c) {
    dp::ProjectionModelParameters p;
    p.type = "Fisheye624";
    p.intrinsics = {240.0F, 320.0F, 240.0F, 0.1F, 0.01F, 0.0F};
    p.readout_time_sec = 0.005F;
    p.max_radius_squared = 1.2F;
    p.image_size = {640, 480};
    r.online_calib.cam_parameters.push_back(p);
    r.online_calib.t_cam_body_imu.push_back(poseF(0.5 * c));
    r.online_calib.dt_ref_cam.push_back(1000 * c);
  }
  dp::ImuMeasurementModelParameters imu;
  imu.nominal_sampling_period_sec = 0.001F;
  imu.accel_saturation_threshold_m_sec2 = 156.0F;
  imu.gyro_saturation_threshold_rad_sec = 34.9F;
  imu.t_imu_body_imu = poseF(0.0);
  r.online_calib.imu_model_parameters.push_back(imu);
  r.camera_serials = {"SLAM-L-0001", "SLAM-R-0002"};
  r.gravity_in_odometry = Eigen::Vector3f(0.0F, 0.0F, -9.81F);
  // The odometry pose turns 0.01 rad per frame.
  r.transform_odometry_bodyimu = poseF(0.01 * static_cast<double>(n));
  r.transform_bodyimu_device = poseF(0.0);
  r.linear_velocity_in_odometry = Eigen::Vector3f(f(0.3 + 0.01 * noise(seed, n, 30)), 0.0F, 0.0F);
  r.angular_velocity_in_bodyimu = Eigen::Vector3f(0.0F, 0.0F, 0.1F);
  return r;
}

using zendel::MessageType;
// Same order as the SimStream enumerators, calibration first; a period of 0 marks the calibration,
// sent once. recordsPerMessage matches what makeSimulatedMessage builds: 10 IMU samples, 3
// Bluetooth and 2 Wi-Fi beacons, 10 high-frequency poses.
constexpr std::array<SimStreamInfo, kSimStreamCount> kStreams = {{
    {SimStream::DeviceCalibration, "device_calibration", MessageType::FACTORY_CALIBRATION, 0, 1},
    {SimStream::Rgb, "rgb", MessageType::POV_CAMERA_FRAME, 100 * kMs, 1},
    {SimStream::Slam, "slam", MessageType::SLAM_CAMERA_FRAME, 50 * kMs, 1},
    {SimStream::Et, "et", MessageType::ET_CAMERA_FRAME, 100 * kMs, 1},
    {SimStream::Imu, "imu", MessageType::IMU_EVENT, 10 * kMs, 10},
    {SimStream::Magnetometer, "magnetometer", MessageType::MAG_EVENT, 100 * kMs, 1},
    {SimStream::Audio, "audio", MessageType::AUDIO_REC_DATA, 50 * kMs, 1},
    {SimStream::Barometer, "barometer", MessageType::BARO_EVENT, 20 * kMs, 1},
    {SimStream::Gnss, "gnss", MessageType::GNSS_EVENT, 1000 * kMs, 1},
    {SimStream::PhoneLocation, "phone_location", MessageType::PHONE_LOCATION_DATA, 1000 * kMs, 1},
    {SimStream::Ppg, "ppg", MessageType::PPG_EVENT, 20 * kMs, 1},
    {SimStream::BluetoothBeacon, "bluetooth_beacon", MessageType::BLE_BEACONS, 1000 * kMs, 3},
    {SimStream::WifiBeacon, "wifi_beacon", MessageType::WIFI_BEACONS, 1000 * kMs, 2},
    {SimStream::EyeGaze, "eye_gaze", MessageType::MP_ET_RESULT, 33 * kMs, 1},
    {SimStream::HandPose, "hand_pose", MessageType::MP_HT_RESULT, 33 * kMs, 1},
    {SimStream::Vio, "vio", MessageType::MP_VIO_RESULT, 100 * kMs, 1},
    {SimStream::VioHighFreq, "vio_high_freq", MessageType::MP_VIO_HIGH_FREQUENCY_POSE, 50 * kMs, 10},
    {SimStream::TendrelBatch, "tendrel_batch", MessageType::EMG_IMU_BATCH, 50 * kMs, 1},
    {SimStream::TimeDomainMapping, "time_domain_mapping", MessageType::TIME_DOMAIN_MAPPING_EVENT, 1000 * kMs, 1},
}};

}  // namespace

// Returns the constant table itself; no copy is made.
const std::array<SimStreamInfo, kSimStreamCount>& simStreams() { return kStreams; }

// Linear search by exact name; an unknown name gives an empty optional.
std::optional<SimStreamInfo> simStreamByName(const std::string& name) {
  for (const auto& info : simStreams()) {
    if (name == info.name) return info;
  }
  return std::nullopt;
}

std::string simulatedCalibrationJson(const std::string& deviceSerial) {
  namespace cal = velkin::tools::calibration;
  cal::DeviceCalibration c;
  // The serial is embedded in the device subtype, so each simulated serial has its own calibration
  // text.
  c.device_subtype = "SimulatedGen2:" + deviceSerial;
  const char* const cameras[] = {"camera-slam-left", "camera-slam-right", "camera-rgb", "camera-et"};
  for (int i = 0; i < 4; ++i) {
    cal::CameraCalibration cam;
    cam.label = cameras[i];
    cam.model = "Fisheye624";
    cam.params = {240.0, 320.0, 240.0, 0.1, 0.01, 0.0};
    cam.image_width = 640;
    cam.image_height = 480;
    cam.readout_time_sec = 0.005;
    // The four cameras are rotated 0.3 rad apart about z.
    cam.T_device_sensor = poseD(0.3 * i);
    c.cameras.push_back(cam);
  }
  cal::ImuCalibration imu;
  imu.label = "imu-left";
  c.imus.push_back(imu);
  cal::MagnetometerCalibration mag;
  mag.label = "mag0";
  c.magnetometers.push_back(mag);
  cal::BarometerCalibration baro;
  baro.label = "baro0";
  c.barometers.push_back(baro);
  cal::MicrophoneCalibration mic;
  mic.label = "mic0";
  mic.sensitivity_1k_dbv = -26.0;
  c.microphones.push_back(mic);
  return zendel::oss::deviceCalibrationToJson(c);
}

zendel::SharedMessage makeSimulatedMessage(SimStream stream, std::uint64_t seed, std::uint64_t n,
                                           std::int64_t t, const std::string& deviceSerial) {
  Bytes payload;
  // Stays ERROR only for a stream missing from the table; each enumerator has an entry, so the
  // lookup always finds one.
  zendel::MessageType type = zendel::MessageType::ERROR;
  for (const auto& info : simStreams()) {
    if (info.stream == stream) type = info.type;
  }
  // One case per enumerator; a value outside the enum would leave the payload empty.
  switch (stream) {
    case SimStream::DeviceCalibration:
      payload = encodeCalibration(deviceSerial, simulatedCalibrationJson(deviceSerial));
      break;
    case SimStream::Rgb:
      // Rgb uses camera id 64, Et id 16; Slam alternates between ids 1 and 2 by the parity of n.
      payload = image(seed, n, t, 64, 64, 48, static_cast<std::uint8_t>(dp::PixelFormat::U8C3), 3);
      break;
    case SimStream::Slam:
      payload = image(seed, n, t, n % 2 == 0 ? 1 : 2, 64, 48, static_cast<std::uint8_t>(dp::PixelFormat::U8C1), 1);
      break;
    case SimStream::Et:
      payload = image(seed, n, t, 16, 48, 16, static_cast<std::uint8_t>(dp::PixelFormat::U8C1), 1);
      break;
    case SimStream::Imu: {
      std::vector<dp::MotionData> samples;
      // Ten samples 1 ms apart fill the 10 ms period; their indices n * 10 + i continue from the
      // previous message.
      for (std::uint64_t i = 0; i < 10; ++i) {
        samples.push_back(imuSample(seed, n * 10 + i, t + static_cast<std::int64_t>(i) * kMs));
      }
      payload = encodeMotionBatch("imu-left", samples);
      break;
    }
    case SimStream::Magnetometer:
      payload = encodeMotionBatch("mag0", {magSample(seed, n, t)});
      break;
    case SimStream::Audio: {
      // 50 ms of two channels at 16 kHz.
      constexpr int kFrames = 800;
      dp::AudioData data;
      dp::AudioDataRecord record;
      for (int i = 0; i < kFrames; ++i) {
        // s is the absolute sample time, index n * 800 + i over 16000, so the 440 Hz tone runs on
        // seamlessly across messages.
        const double s = static_cast<double>(n * kFrames + static_cast<std::uint64_t>(i)) / 16000.0;
        const auto value = static_cast<std::int32_t>(1.0e6 * std::sin(2.0 * M_PI * 440.0 * s));
        // Interleaved frames: the first channel, then the second at half amplitude.
        data.data.push_back(value);
        data.data.push_back(value / 2);
        // 62'500 ns is one sample period at 16 kHz; 800 of them span the 50 ms period.
        record.capture_timestamps_ns.push_back(t + static_cast<std::int64_t>(i) * 62'500);
      }
      record.audio_muted = 0;
      payload = encodeAudio(data, record, 2, 16000);
      break;
    }
    case SimStream::Barometer: {
      dp::BarometerData b;
      b.capture_timestamp_ns = t;
      b.temperature = 24.0 + 0.1 * noise(seed, n, 7);
      b.pressure = 101325.0 + 5.0 * noise(seed, n, 8);
      payload = encodeBarometer(b);
      break;
    }
    case SimStream::Gnss:
    case SimStream::PhoneLocation: {
      dp::GpsData g;
      g.capture_timestamp_ns = t;
      // UTC milliseconds: a fixed constant plus t in whole milliseconds.
      g.utc_time_ms = 1'700'000'000'000LL + t / kMs;
      // Gnss and PhoneLocation share this body and differ only in the provider.
      g.provider = stream == SimStream::Gnss ? "gps" : "fused";
      // Latitude drifts by 1e-5 per message; longitude only jitters.
      g.latitude = f(47.3769 + 1e-5 * static_cast<double>(n));
      g.longitude = f(8.5417 + 1e-5 * noise(seed, n, 9));
      g.altitude = 408.0F;
      g.accuracy = 3.5F;
      g.verticalAccuracy = 5.0F;
      g.speed = 1.2F;
      payload = encodeLocation(g);
      break;
    }
    case SimStream::Ppg: {
      dp::PpgData p;
      p.capture_timestamp_ns = t;
      // A slow sine of amplitude 2000 around 50000, advancing 0.25 rad per message.
      p.value = static_cast<std::int32_t>(50000 + 2000 * std::sin(static_cast<double>(n) * 0.25));
      p.led_current_ma = 12.5F;
      p.integration_time_us = 100.0F;
      payload = encodePpg(p);
      break;
    }
    case SimStream::BluetoothBeacon: {
      std::vector<dp::BluetoothBeaconData> beacons;
      for (int i = 0; i < 3; ++i) {
        dp::BluetoothBeaconData b;
        stampScan(b, t, 100, 2);
        b.unique_id = "beacon-" + std::to_string(i);
        b.tx_power = -12.0F;
        // RSSI falls 5 dB per beacon (-60, -65, -70) with up to 1 dB of noise; frequencies are
        // 2402, 2426 and 2450 MHz.
        b.rssi = f(-60.0 - 5.0 * i + noise(seed, n, 10 + static_cast<std::uint64_t>(i)));
        b.freq_mhz = 2402.0F + 24.0F * static_cast<float>(i);
        beacons.push_back(b);
      }
      payload = encodeBluetoothBeacons(beacons);
      break;
    }
    case SimStream::WifiBeacon: {
      std::vector<dp::WifiBeaconData> beacons;
      for (int i = 0; i < 2; ++i) {
        dp::WifiBeaconData w;
        stampScan(w, t, 200, 3);
        w.ssid = "sim-net-" + std::to_string(i);
        // The index is appended as the last digit of the address.
        w.bssid_mac = "02:00:00:00:00:0" + std::to_string(i);
        w.rssi = f(-55.0 - 7.0 * i);
        w.freq_mhz = i == 0 ? 2437.0F : 5180.0F;
        // The second antenna reads 1 dB weaker than the first.
        w.rssi_per_antenna = {w.rssi, w.rssi - 1.0F};
        beacons.push_back(w);
      }
      payload = encodeWifiBeacons(beacons);
      break;
    }
    case SimStream::EyeGaze: {
      mps::EyeGaze g;
      // Nanoseconds to microseconds, truncated.
      g.tracking_timestamp = std::chrono::microseconds(t / 1000);
      g.yaw = f(0.1 * std::sin(static_cast<double>(n) * 0.1));
      g.pitch = f(-0.05);
      g.depth = 1.2F;
      // Confidence bounds lie 0.02 rad either side of the gaze angles.
      g.yaw_low = g.yaw - 0.02F;
      g.yaw_high = g.yaw + 0.02F;
      g.pitch_low = g.pitch - 0.02F;
      g.pitch_high = g.pitch + 0.02F;
      g.vergence.left_yaw = g.yaw + 0.03F;
      g.vergence.right_yaw = g.yaw - 0.03F;
      g.vergence.tx_left_eye = 0.031F;
      g.vergence.tx_right_eye = -0.031F;
      g.vergence.left_gaze_valid = true;
      g.vergence.right_gaze_valid = true;
      g.session_uid = sessionUid(seed);
      g.spatial_gaze_point_in_cpf = Eigen::Vector3f(0.0F, 0.0F, 1.2F);
      g.combined_gaze_origin_in_cpf = Eigen::Vector3f::Zero();
      g.spatial_gaze_point_valid = true;
      g.combined_gaze_valid = true;
      payload = encodeEyeGaze(g);
      break;
    }
    case SimStream::HandPose: {
      mps::HandTrackingResult r;
      r.tracking_timestamp = std::chrono::microseconds(t / 1000);
      r.left_hand = hand(seed, n, -1.0);
      // The right hand is missing from every third message (n divisible by 3).
      if (n % 3 != 0) r.right_hand = hand(seed, n, 1.0);
      payload = encodeHandTracking(r);
      break;
    }
    case SimStream::Vio:
      payload = encodeVioResult(vioResult(seed, n, t));
      break;
    case SimStream::VioHighFreq: {
      std::vector<mps::OpenLoopTrajectoryPose> poses;
      for (std::uint64_t i = 0; i < 10; ++i) {
        // Ten poses 5 ms apart cover the 50 ms period; the pose index n * 10 + i continues across
        // messages.
        const std::int64_t ti = t + static_cast<std::int64_t>(i) * 5 * kMs;
        mps::OpenLoopTrajectoryPose p;
        p.tracking_timestamp = std::chrono::microseconds(ti / 1000);
        p.utc_timestamp = std::chrono::nanoseconds(1'700'000'000'000'000'000LL + ti);
        p.quality_score = 0.95F;
        p.session_uid = sessionUid(seed);
        p.transform_odometry_device = poseD(0.001 * static_cast<double>(n * 10 + i));
        p.device_linear_velocity_odometry = Eigen::Vector3d(0.3, 0.0, 0.0);
        p.angular_velocity_device = Eigen::Vector3d(0.0, 0.0, 0.1);
        p.gravity_odometry = Eigen::Vector3d(0.0, 0.0, -9.81);
        poses.push_back(p);
      }
      payload = encodeVioPoses(poses);
      break;
    }
    case SimStream::TendrelBatch: {
      dp::TendrelBatch batch;
      batch.arrival_timestamp_ns = t + 3 * kMs;
      batch.batch_sequence_number = static_cast<std::uint32_t>(n);
      batch.emg_channel_count = 16;
      batch.emg_bits_per_adc_reading = 12;
      for (int i = 0; i < 10; ++i) {
        dp::TendrelEmgSample s;
        s.wristband_timestamp_ns = t + i * 5 * kMs;
        // Samples 4 and 9 have no device timestamp, so each batch carries both cases.
        if (i % 5 != 4) s.device_timestamp_ns = s.wristband_timestamp_ns + kMs;
        for (std::uint16_t c = 0; c < 16; ++c) {
          // Values are 2048 plus noise of up to 100, so 1948 to 2147, within 12-bit readings.
          s.channel_values.push_back(static_cast<std::uint16_t>(2048 + 100 * noise(seed, n * 10 + i, c)));
        }
        batch.emg.push_back(std::move(s));
      }
      // Five accelerometer and five gyroscope samples 10 ms apart, sharing timestamps, beside ten
      // EMG samples 5 ms apart.
      for (int i = 0; i < 5; ++i) {
        dp::TendrelAccelSample a;
        a.wristband_timestamp_ns = t + i * 10 * kMs;
        a.device_timestamp_ns = a.wristband_timestamp_ns + kMs;
        a.accel_msec2 = {0.0F, 0.0F, 9.81F};
        batch.accel.push_back(a);
        dp::TendrelGyroSample g;
        g.wristband_timestamp_ns = a.wristband_timestamp_ns;
        g.device_timestamp_ns = a.device_timestamp_ns;
        g.gyro_radsec = {0.01F, 0.0F, 0.0F};
        batch.gyro.push_back(g);
      }
      dp::TendrelBatchConfiguration config;
      config.stream_id = 1;
      config.sensor_model = "tendrel-sim";
      // The device id differs per seed.
      config.device_id = 0x5EED0000ULL + seed;
      config.emg_calibration_params_json =
          R"({"emg": {"gains": [1.0, 1.0], "offsets": [0.0, 0.0]}, "imu": {"accel_scale": [1.0, 1.0, 1.0]}})";
      payload = encodeTendrelBatch(batch, config);
      break;
    }
    case SimStream::TimeDomainMapping: {
      TimeDomainMapping m;
      // The local clock runs 250 ms ahead of the device clock.
      m.localTimestampNs = t + 250 * kMs;
      m.deviceTimestampNs = t;
      m.sequence = static_cast<std::uint32_t>(n);
      payload = encodeTimeDomainMapping(m);
      break;
    }
  }
  // The message carries the type's code, the encoded payload and t as its timestamp.
  return zendel::SharedMessage(zendel::toCode(type), std::move(payload), t);
}

}  // namespace vandra::streams
