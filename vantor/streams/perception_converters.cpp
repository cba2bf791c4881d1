// Conversions of perception results into velkin_tools objects: VIO results
// with their online calibration, high-frequency poses, eye gaze, hand
// tracking and wrist-band batches with their configuration. Wrist-band
// batches and samples, poses, eye gaze and hand tracking of the package's
// own unchanged classes are filled directly (see tesri/common/
// sensor_writers.h); VIO results, a few per second, always take the
// attribute path.

#include <cxxabi.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "tesri/common/py_values.h"
#include "tesri/common/sensor_writers.h"
#include "streams/type_cache.h"

namespace py = pybind11;

namespace tesri::vantor {

namespace {

using pyvalue::Name;
using pyvalue::of;
using pyvalue::set;

// The attribute names are built once, when the module's statics are set up, and shared by every
// conversion below. Each string must match the attribute name on the velkin_tools class exactly,
// or set() targets a different attribute.
const Name kFrontendSessionUid("frontend_session_uid");
const Name kFrameId("frame_id");
const Name kCaptureTimestampNs("capture_timestamp_ns");
const Name kUnixTimestampNs("unix_timestamp_ns");
const Name kStatus("status");
const Name kPoseQuality("pose_quality");
const Name kVisualTrackingQuality("visual_tracking_quality");
const Name kOnlineCalib("online_calib");
const Name kCameraSerials("camera_serials");
const Name kGravityInOdometry("gravity_in_odometry");
const Name kTransformOdometryBodyImu("transform_odometry_bodyimu");
const Name kTransformBodyImuDevice("transform_bodyimu_device");
const Name kLinearVelocityInOdometry("linear_velocity_in_odometry");
const Name kAngularVelocityInBodyImu("angular_velocity_in_bodyimu");
const Name kCamParameters("cam_parameters");
const Name kTCamBodyImu("t_cam_body_imu");
const Name kDtRefCam("dt_ref_cam");
const Name kImuModelParameters("imu_model_parameters");
const Name kType("type");
const Name kIntrinsics("intrinsics");
const Name kReadoutTimeSec("readout_time_sec");
const Name kMaxRadiusSquared("max_radius_squared");
const Name kImageSize("image_size");
const Name kWidth("width");
const Name kHeight("height");
const Name kGyroScaleVec("gyro_scale_vec");
const Name kAccelScaleVec("accel_scale_vec");
const Name kAccelBias("accel_bias_m_sec2");
const Name kGyroBias("gyro_bias_rad_sec");
const Name kAccelNonorth("accel_nonorth");
const Name kGyroNonorth("gyro_nonorth");
const Name kGyroGSensitivity("gyro_g_sensitivity_rad_sec_per_m_sec2");
const Name kDtReferenceAccel("dt_reference_accel_sec");
const Name kDtReferenceGyro("dt_reference_gyro_sec");
const Name kTImuBodyImu("t_imu_body_imu");
const Name kNominalSamplingPeriod("nominal_sampling_period_sec");
const Name kAccelSaturation("accel_saturation_threshold_m_sec2");
const Name kGyroSaturation("gyro_saturation_threshold_rad_sec");
const Name kSessionUid("session_uid");
const Name kTrackingTimestamp("tracking_timestamp");
const Name kQualityScore("quality_score");
const Name kUtcTimestamp("utc_timestamp");
const Name kTransformOdometryDevice("transform_odometry_device");
const Name kDeviceLinearVelocity("device_linear_velocity_odometry");
const Name kAngularVelocityDevice("angular_velocity_device");
const Name kGravityOdometry("gravity_odometry");
const Name kYaw("yaw");
const Name kPitch("pitch");
const Name kDepth("depth");
const Name kYawLow("yaw_low");
const Name kYawHigh("yaw_high");
const Name kPitchLow("pitch_low");
const Name kPitchHigh("pitch_high");
const Name kVergence("vergence");
const Name kCombinedGazeOrigin("combined_gaze_origin_in_cpf");
const Name kSpatialGazePoint("spatial_gaze_point_in_cpf");
const Name kSpatialGazePointValid("spatial_gaze_point_valid");
const Name kCombinedGazeValid("combined_gaze_valid");
const Name kLeftYaw("left_yaw");
const Name kLeftPitch("left_pitch");
const Name kRightYaw("right_yaw");
const Name kRightPitch("right_pitch");
const Name kLeftYawLow("left_yaw_low");
const Name kRightYawLow("right_yaw_low");
const Name kLeftYawHigh("left_yaw_high");
const Name kRightYawHigh("right_yaw_high");
const Name kTxLeftEye("tx_left_eye");
const Name kTyLeftEye("ty_left_eye");
const Name kTzLeftEye("tz_left_eye");
const Name kTxRightEye("tx_right_eye");
const Name kTyRightEye("ty_right_eye");
const Name kTzRightEye("tz_right_eye");
const Name kLeftBlink("left_blink");
const Name kRightBlink("right_blink");
const Name kLeftGazeValid("left_gaze_valid");
const Name kRightGazeValid("right_gaze_valid");
const Name kLeftBlinkValid("left_blink_valid");
const Name kRightBlinkValid("right_blink_valid");
const Name kLeftHand("left_hand");
const Name kRightHand("right_hand");
const Name kConfidence("confidence");
const Name kLandmarkPositionsDevice("landmark_positions_device");
const Name kTransformDeviceWrist("transform_device_wrist");
const Name kWristAndPalmNormalDevice("wrist_and_palm_normal_device");
const Name kWristNormalDevice("wrist_normal_device");
const Name kPalmNormalDevice("palm_normal_device");
const Name kArrivalTimestampNs("arrival_timestamp_ns");
const Name kBatchSequenceNumber("batch_sequence_number");
const Name kEmgChannelCount("emg_channel_count");
const Name kEmgBitsPerAdcReading("emg_bits_per_adc_reading");
const Name kEmg("emg");
const Name kAccel("accel");
const Name kGyro("gyro");
const Name kStreamId("stream_id");
const Name kSensorModel("sensor_model");
const Name kDeviceId("device_id");
const Name kEmgCalibrationParamsJson("emg_calibration_params_json");
const Name kEmgCalibration("emg_calibration");
const Name kImuCalibration("imu_calibration");

// The member of an enum class of the sensor-data module named for `code`, or
// nothing when the code is not in the table (no lookup then).
template <std::size_t N>
std::optional<py::object> enumMember(const py::object& sensorData, const char* enumName, std::uint8_t code,
                                     const char* const (&names)[N]) {
  // The code indexes the name table directly. For example, kStatusNames has 3 entries, so status
  // code 3 gives nothing, and the caller then leaves that attribute as the new instance has it.
  if (code >= N) return std::nullopt;
  // Both the enum class and its member are looked up on every call; a missing name raises a Python
  // error.
  return sensorData.attr(enumName).attr(names[code]);
}

// ---- direct fill of the package's own records (see sensor_writers.h) ----
//
// Each fill sets every member the attribute path sets, with the value that
// path leaves there, and answers false where that path would fail or could
// differ (text that is not UTF-8, a time span a record cannot hold, a
// quaternion without length): the caller then drops the new instance and
// takes the attribute path, which raises the error.

namespace pr = velkin::tools::python;

// Time spans within this many microseconds of zero load back exactly.
constexpr std::int64_t kDirectSpanLimit = (106751991LL - 1) * 86400000000LL;

// Both bounds are strict, so a value exactly at plus or minus kDirectSpanLimit is refused and goes
// to the attribute path.
bool fillSpan(std::chrono::microseconds& member, std::int64_t microseconds) {
  if (microseconds <= -kDirectSpanLimit || microseconds >= kDirectSpanLimit) return false;
  member = std::chrono::microseconds(microseconds);
  return true;
}

bool fillText(std::string& member, const std::string& text) {
  // The strict decode is only a test that Python would accept the bytes as a str; the resulting
  // object is released at once.
  PyObject* const decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
  if (decoded == nullptr) {
    // Clearing the error indicator means a false return leaves no pending Python error; the
    // attribute path raises its own when it sets the text. Like all Python C API calls, this needs
    // the GIL held.
    PyErr_Clear();
    return false;
  }
  Py_DECREF(decoded);
  // The member receives the original bytes, not the decoded object.
  member = text;
  return true;
}

template <typename Vector>
pr::Vec3 vec3(const Vector& v) {
  // Each component is widened to double, so float and double source vectors both fit pr::Vec3.
  return {static_cast<double>(v.x()), static_cast<double>(v.y()), static_cast<double>(v.z())};
}

// What `from_quat_and_translation` makes of the transform's parts.
template <typename Scalar>
bool fillTransform(velkin::tools::SE3<Scalar>& member, const velkin::tools::SE3<Scalar>& transform) {
  // Parts are widened to double, as they would be when passed to the Python factory.
  const auto& q = transform.unit_quaternion();
  const auto& t = transform.translation();
  const auto made = velkin::tools::se3FromQuatAndTranslation<Scalar>(
      static_cast<double>(q.w()), {static_cast<double>(q.x()), static_cast<double>(q.y()), static_cast<double>(q.z())},
      {static_cast<double>(t.x()), static_cast<double>(t.y()), static_cast<double>(t.z())});
  // An empty result means the factory would have failed. The record is then dropped and the
  // attribute path raises the error.
  if (!made) return false;
  member = *made;
  return true;
}

// Copies the twenty vergence members one to one; nothing here can fail, so it returns nothing.
void fillVergence(pr::EyeGazeVergence& o, const mps::EyeGazeVergence& v) {
  o.left_yaw = v.left_yaw;
  o.left_pitch = v.left_pitch;
  o.right_yaw = v.right_yaw;
  o.right_pitch = v.right_pitch;
  o.left_yaw_low = v.left_yaw_low;
  o.right_yaw_low = v.right_yaw_low;
  o.left_yaw_high = v.left_yaw_high;
  o.right_yaw_high = v.right_yaw_high;
  o.tx_left_eye = v.tx_left_eye;
  o.ty_left_eye = v.ty_left_eye;
  o.tz_left_eye = v.tz_left_eye;
  o.tx_right_eye = v.tx_right_eye;
  o.ty_right_eye = v.ty_right_eye;
  o.tz_right_eye = v.tz_right_eye;
  o.left_blink = v.left_blink;
  o.right_blink = v.right_blink;
  o.left_gaze_valid = v.left_gaze_valid;
  o.right_gaze_valid = v.right_gaze_valid;
  o.left_blink_valid = v.left_blink_valid;
  o.right_blink_valid = v.right_blink_valid;
}

bool fillEyeGaze(pr::EyeGaze& o, const mps::EyeGaze& g) {
  // The timestamp is checked before anything else is written. On any false return, filled() drops
  // the half-written record.
  if (!fillSpan(o.tracking_timestamp, g.tracking_timestamp.count())) return false;
  o.yaw = g.yaw;
  o.pitch = g.pitch;
  o.depth = g.depth;
  o.yaw_low = g.yaw_low;
  o.yaw_high = g.yaw_high;
  o.pitch_low = g.pitch_low;
  o.pitch_high = g.pitch_high;
  // Vergence is written in place into the gaze record's own member, with no separate instance.
  fillVergence(o.vergence, g.vergence);
  if (!fillText(o.session_uid, g.session_uid)) return false;
  o.combined_gaze_origin_in_cpf = vec3(g.combined_gaze_origin_in_cpf);
  o.spatial_gaze_point_in_cpf = vec3(g.spatial_gaze_point_in_cpf);
  o.spatial_gaze_point_valid = g.spatial_gaze_point_valid;
  o.combined_gaze_valid = g.combined_gaze_valid;
  return true;
}

std::int64_t utcMicroseconds(const mps::OpenLoopTrajectoryPose& p) {
  // The count is multiplied by 0.001 through a double and truncated toward zero. For example,
  // 2,500 gives 2 and -2,500 gives -2. Both the direct and the attribute paths call this, so they
  // always agree.
  return static_cast<std::int64_t>(static_cast<double>(p.utc_timestamp.count()) * 0.001);
}

bool fillPose(pr::OpenLoopTrajectoryPose& o, const mps::OpenLoopTrajectoryPose& p) {
  // The checks short-circuit in this order: session text, tracking span, UTC span, transform. The
  // first failure stops the fill.
  if (!fillText(o.session_uid, p.session_uid) || !fillSpan(o.tracking_timestamp, p.tracking_timestamp.count()) ||
      !fillSpan(o.utc_timestamp, utcMicroseconds(p)) ||
      !fillTransform(o.transform_odometry_device, p.transform_odometry_device)) {
    return false;
  }
  // The remaining members are plain copies that cannot fail.
  o.quality_score = p.quality_score;
  o.device_linear_velocity_odometry = vec3(p.device_linear_velocity_odometry);
  o.angular_velocity_device = vec3(p.angular_velocity_device);
  o.gravity_odometry = vec3(p.gravity_odometry);
  return true;
}

bool fillHand(std::optional<pr::HandOneSide>& member, const std::optional<mps::HandTrackingResult::OneSide>& hand) {
  // An absent hand empties the member, which reads as None in Python, and counts as success.
  if (!hand) {
    member.reset();
    return true;
  }
  // The side is built in a local and assigned only on success, so a failing transform leaves
  // `member` untouched.
  pr::HandOneSide o;
  o.confidence = hand->confidence;
  // The bound comes from the target's landmark array, so the source must hold at least as many
  // landmarks.
  for (std::size_t i = 0; i < o.landmark_positions_device.size(); ++i) {
    o.landmark_positions_device[i] = vec3(hand->landmark_positions_device[i]);
  }
  if (!fillTransform(o.transform_device_wrist, hand->transform_device_wrist)) return false;
  if (const auto& normals = hand->wrist_and_palm_normal_device) {
    // The brace list fills pr::WristAndPalmNormals in its declaration order, here palm then wrist.
    // Reordering either side silently swaps the two normals.
    o.wrist_and_palm_normal_device = pr::WristAndPalmNormals{vec3(normals->palm_normal_device),
                                                             vec3(normals->wrist_normal_device)};
  }
  member = std::move(o);
  return true;
}

bool fillHands(pr::HandTrackingResult& o, const mps::HandTrackingResult& r) {
  // Short-circuits: the timestamp first, then the left hand, then the right.
  return fillSpan(o.tracking_timestamp, r.tracking_timestamp.count()) && fillHand(o.left_hand, r.left_hand) &&
         fillHand(o.right_hand, r.right_hand);
}

// A new instance of the package's own class `Which` whose record `fill`
// completed, or null when it did not.
template <records::RecordClass Which, typename Fill>
py::object filled(const records::PackageClass& own, Fill&& fill) {
  typename records::api::RecordOf<Which>::type* target = nullptr;
  // make<Which> creates the instance and points `target` at its record.
  py::object result = own.make<Which>(target);
  // A null py::object tells the caller to fall back; the unfinished instance is released here.
  return fill(*target) ? result : py::object();
}

}  // namespace

// ---------------------------------------------------------------- shared routines

std::array<std::array<float, 3>, 3> PythonTypeCache::matrixToNestedVector(const Eigen::Matrix3f& m) {
  // Copies row by row by index, so the nested result is row-major whatever Eigen's storage order
  // is.
  std::array<std::array<float, 3>, 3> rows{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = m(r, c);
  }
  return rows;
}

py::object PythonTypeCache::se3ToPython(const velkin::tools::SE3f& t) const {
  const auto& q = t.unit_quaternion();
  const auto& p = t.translation();
  // The factory is looked up on every call. It takes w first, then the x, y, z of the quaternion,
  // then the translation.
  const py::object factory = entry(kSophus).attr("SE3f").attr("from_quat_and_translation");
  return factory(of(q.w()), of(std::array<float, 3>{q.x(), q.y(), q.z()}),
                 of(std::array<float, 3>{p.x(), p.y(), p.z()}));
}

py::object PythonTypeCache::se3ToPython(const velkin::tools::SE3d& t) const {
  const auto& q = t.unit_quaternion();
  const auto& p = t.translation();
  // The double overload goes through SE3 rather than SE3f, with the same argument order.
  const py::object factory = entry(kSophus).attr("SE3").attr("from_quat_and_translation");
  return factory(of(q.w()), of(std::array<double, 3>{q.x(), q.y(), q.z()}),
                 of(std::array<double, 3>{p.x(), p.y(), p.z()}));
}

std::string PythonTypeCache::uuidToString(const std::array<std::uint8_t, 16>& bytes) {
  // Lowercase hex, two digits per byte, high nibble first: 0xAB gives "ab".
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes go before bytes 4, 6, 8 and 10, giving 8-4-4-4-12 digits: 32 hex digits plus 4
    // dashes, the 36 characters reserved.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0F]);
  }
  return text;
}

py::object PythonTypeCache::timeSpan(std::int64_t microseconds) const {
  const py::object timedelta = entry(kDatetime).attr("timedelta");
  // The span is passed as timedelta's microseconds keyword.
  return timedelta(py::arg("microseconds") = of(microseconds));
}

// ---------------------------------------------------------------- VIO

py::object PythonTypeCache::toPython(const dp::FrontendOutput& r) const {
  // Each table is indexed by the raw code, so an entry's position must equal the code it names.
  static const char* const kStatusNames[] = {"VALID", "FILTER_NOT_INITIALIZED", "INVALID"};
  static const char* const kPoseQualityNames[] = {"UNKNOWN", "GOOD", "BAD", "UNRECOVERABLE"};
  static const char* const kVisualQualityNames[] = {"UNKNOWN", "BAD", "GOOD"};
  const py::object& sensorData = entry(kSensorData);

  // VIO results have no direct-fill branch and always build through attribute sets.
  py::object result = make(kFrontendOutput);
  set(result, kFrontendSessionUid, uuidToString(r.frontend_session_uid));
  set(result, kFrameId, r.frame_id);
  set(result, kCaptureTimestampNs, r.capture_timestamp_ns);
  set(result, kUnixTimestampNs, r.unix_timestamp_ns);
  if (auto member = enumMember(sensorData, "VioStatus", r.status, kStatusNames)) set(result, kStatus, *member);
  if (auto member = enumMember(sensorData, "TrackingQuality", r.pose_quality, kPoseQualityNames)) {
    set(result, kPoseQuality, *member);
  }
  if (auto member = enumMember(sensorData, "VisualTrackingQuality", r.visual_tracking_quality, kVisualQualityNames)) {
    set(result, kVisualTrackingQuality, *member);
  }
  set(result, kOnlineCalib, toPython(r.online_calib));
  set(result, kCameraSerials, r.camera_serials);
  set(result, kGravityInOdometry, toStdVector(r.gravity_in_odometry));
  set(result, kTransformOdometryBodyImu, se3ToPython(r.transform_odometry_bodyimu));
  set(result, kTransformBodyImuDevice, se3ToPython(r.transform_bodyimu_device));
  set(result, kLinearVelocityInOdometry, toStdVector(r.linear_velocity_in_odometry));
  set(result, kAngularVelocityInBodyImu, toStdVector(r.angular_velocity_in_bodyimu));
  return result;
}

py::object PythonTypeCache::toPython(const dp::OnlineCalibState& s) const {
  py::object result = make(kOnlineCalibState);
  set(result, kCamParameters, listOf(*this, s.cam_parameters));
  // steal takes ownership of the new list reference. An append failure leaves a Python error set,
  // which error_already_set carries out to the caller.
  py::object poses = pyvalue::steal(PyList_New(0));
  for (const auto& t : s.t_cam_body_imu) {
    const py::object pose = se3ToPython(t);
    if (PyList_Append(poses.ptr(), pose.ptr()) != 0) throw py::error_already_set();
  }
  set(result, kTCamBodyImu, poses);
  set(result, kDtRefCam, s.dt_ref_cam);
  set(result, kImuModelParameters, listOf(*this, s.imu_model_parameters));
  return result;
}

py::object PythonTypeCache::toPython(const dp::ProjectionModelParameters& c) const {
  // This is always the float variant of the projection parameters class.
  py::object result = make(kProjectionModelParametersFloat);
  set(result, kType, c.type);
  set(result, kIntrinsics, c.intrinsics);
  set(result, kReadoutTimeSec, c.readout_time_sec);
  set(result, kMaxRadiusSquared, c.max_radius_squared);
  // The image size is optional on the package's side: any failure here is
  // dropped and the instance returned with what it has.
  try {
    // Reads the instance's existing image_size object, sets width and height on it, then assigns
    // it back.
    const py::object size = pyvalue::steal(PyObject_GetAttr(result.ptr(), kImageSize.get()));
    set(size, kWidth, c.image_size.width);
    set(size, kHeight, c.image_size.height);
    set(result, kImageSize, size);
  } catch (py::error_already_set&) {
    // error_already_set has fetched the error; the indicator is clear.
  } catch (const abi::__forced_unwind&) {
    throw;  // the interpreter ends this thread: let it end
  } catch (...) {
  }
  return result;
}

py::object PythonTypeCache::toPython(const dp::ImuMeasurementModelParameters& m) const {
  // This is always the float variant, with vectors and 3x3 matrices converted to plain nested
  // sequences.
  py::object result = make(kImuMeasurementModelParametersFloat);
  set(result, kGyroScaleVec, toStdVector(m.gyro_scale_vec));
  set(result, kAccelScaleVec, toStdVector(m.accel_scale_vec));
  set(result, kAccelBias, toStdVector(m.accel_bias_m_sec2));
  set(result, kGyroBias, toStdVector(m.gyro_bias_rad_sec));
  set(result, kAccelNonorth, matrixToNestedVector(m.accel_nonorth));
  set(result, kGyroNonorth, matrixToNestedVector(m.gyro_nonorth));
  set(result, kGyroGSensitivity, matrixToNestedVector(m.gyro_g_sensitivity_rad_sec_per_m_sec2));
  set(result, kDtReferenceAccel, m.dt_reference_accel_sec);
  set(result, kDtReferenceGyro, m.dt_reference_gyro_sec);
  set(result, kTImuBodyImu, se3ToPython(m.t_imu_body_imu));
  set(result, kNominalSamplingPeriod, m.nominal_sampling_period_sec);
  set(result, kAccelSaturation, m.accel_saturation_threshold_m_sec2);
  set(result, kGyroSaturation, m.gyro_saturation_threshold_rad_sec);
  return result;
}

py::object PythonTypeCache::toPython(const mps::OpenLoopTrajectoryPose& p) const {
  using records::RecordClass;
  // The direct fill is taken only when the pose class, timedelta and SE3 are all the package's own
  // unchanged ones. Any failed check or failed fill falls through to the attribute path below.
  if (own(RecordClass::OpenLoopTrajectoryPose).unchanged(entry(kOpenLoopTrajectoryPose).ptr()) && ownTimedelta() &&
      ownTransform(RecordClass::SE3, "SE3")) {
    if (py::object result = filled<RecordClass::OpenLoopTrajectoryPose>(
            own(RecordClass::OpenLoopTrajectoryPose),
            [&](pr::OpenLoopTrajectoryPose& target) { return fillPose(target, p); })) {
      return result;
    }
  }
  // The attribute path sets the same members the direct fill does, through the same
  // utcMicroseconds conversion.
  py::object result = make(kOpenLoopTrajectoryPose);
  set(result, kSessionUid, p.session_uid);
  set(result, kTrackingTimestamp, timeSpan(p.tracking_timestamp.count()));
  set(result, kQualityScore, p.quality_score);
  set(result, kUtcTimestamp, timeSpan(utcMicroseconds(p)));
  set(result, kTransformOdometryDevice, se3ToPython(p.transform_odometry_device));
  set(result, kDeviceLinearVelocity, toStdVector(p.device_linear_velocity_odometry));
  set(result, kAngularVelocityDevice, toStdVector(p.angular_velocity_device));
  set(result, kGravityOdometry, toStdVector(p.gravity_odometry));
  return result;
}

// ---------------------------------------------------------------- eye gaze

py::object PythonTypeCache::toPython(const mps::EyeGaze& g) const {
  using records::RecordClass;
  // No transform check is needed here because eye gaze holds no SE3; the vergence class must be
  // unchanged too, since fillEyeGaze writes it in place.
  if (own(RecordClass::EyeGaze).unchanged(entry(kEyeGaze).ptr()) &&
      own(RecordClass::EyeGazeVergence).unchanged(entry(kEyeGazeVergence).ptr()) && ownTimedelta()) {
    if (py::object result = filled<RecordClass::EyeGaze>(
            own(RecordClass::EyeGaze), [&](pr::EyeGaze& target) { return fillEyeGaze(target, g); })) {
      return result;
    }
  }
  // The vergence goes through its own conversion and is attached as a separate instance.
  py::object result = make(kEyeGaze);
  set(result, kTrackingTimestamp, timeSpan(g.tracking_timestamp.count()));
  set(result, kYaw, g.yaw);
  set(result, kPitch, g.pitch);
  set(result, kDepth, g.depth);
  set(result, kYawLow, g.yaw_low);
  set(result, kYawHigh, g.yaw_high);
  set(result, kPitchLow, g.pitch_low);
  set(result, kPitchHigh, g.pitch_high);
  set(result, kVergence, toPython(g.vergence));
  set(result, kSessionUid, g.session_uid);
  set(result, kCombinedGazeOrigin, toStdVector(g.combined_gaze_origin_in_cpf));
  set(result, kSpatialGazePoint, toStdVector(g.spatial_gaze_point_in_cpf));
  set(result, kSpatialGazePointValid, g.spatial_gaze_point_valid);
  set(result, kCombinedGazeValid, g.combined_gaze_valid);
  return result;
}

py::object PythonTypeCache::toPython(const mps::EyeGazeVergence& v) const {
  py::object result = make(kEyeGazeVergence);
  set(result, kLeftYaw, v.left_yaw);
  set(result, kLeftPitch, v.left_pitch);
  set(result, kRightYaw, v.right_yaw);
  set(result, kRightPitch, v.right_pitch);
  set(result, kLeftYawLow, v.left_yaw_low);
  set(result, kRightYawLow, v.right_yaw_low);
  set(result, kLeftYawHigh, v.left_yaw_high);
  set(result, kRightYawHigh, v.right_yaw_high);
  set(result, kTxLeftEye, v.tx_left_eye);
  set(result, kTyLeftEye, v.ty_left_eye);
  set(result, kTzLeftEye, v.tz_left_eye);
  set(result, kTxRightEye, v.tx_right_eye);
  set(result, kTyRightEye, v.ty_right_eye);
  set(result, kTzRightEye, v.tz_right_eye);
  set(result, kLeftBlink, v.left_blink);
  set(result, kRightBlink, v.right_blink);
  set(result, kLeftGazeValid, v.left_gaze_valid);
  set(result, kRightGazeValid, v.right_gaze_valid);
  set(result, kLeftBlinkValid, v.left_blink_valid);
  set(result, kRightBlinkValid, v.right_blink_valid);
  return result;
}

// ---------------------------------------------------------------- hand tracking

py::object PythonTypeCache::toPython(const mps::HandTrackingResult& r) const {
  using records::RecordClass;
  // Every nested class must be the package's own, because fillHands writes both sides and the
  // normals straight into the record.
  if (own(RecordClass::HandTrackingResult).unchanged(entry(kHandTrackingResult).ptr()) &&
      own(RecordClass::HandOneSide).unchanged(entry(kHandOneSide).ptr()) &&
      own(RecordClass::WristAndPalmNormals).unchanged(entry(kWristAndPalmNormals).ptr()) && ownTimedelta() &&
      ownTransform(RecordClass::SE3, "SE3")) {
    if (py::object result = filled<RecordClass::HandTrackingResult>(
            own(RecordClass::HandTrackingResult),
            [&](pr::HandTrackingResult& target) { return fillHands(target, r); })) {
      return result;
    }
  }
  py::object result = make(kHandTrackingResult);
  set(result, kTrackingTimestamp, timeSpan(r.tracking_timestamp.count()));
  set(result, kLeftHand, r.left_hand ? toPython(*r.left_hand) : py::none());
  set(result, kRightHand, r.right_hand ? toPython(*r.right_hand) : py::none());
  return result;
}

py::object PythonTypeCache::toPython(const mps::HandTrackingResult::OneSide& hand) const {
  py::object result = make(kHandOneSide);
  set(result, kConfidence, hand.confidence);
  // The landmarks go through an intermediate sequence of 21 triples.
  std::array<std::array<double, 3>, mps::kNumHandLandmarks> landmarks{};
  // Each landmark becomes a triple of doubles before the whole array is set at once.
  for (std::size_t i = 0; i < landmarks.size(); ++i) landmarks[i] = toStdVector(hand.landmark_positions_device[i]);
  set(result, kLandmarkPositionsDevice, landmarks);
  set(result, kTransformDeviceWrist, se3ToPython(hand.transform_device_wrist));
  set(result, kWristAndPalmNormalDevice,
      hand.wrist_and_palm_normal_device ? toPython(*hand.wrist_and_palm_normal_device) : py::none());
  return result;
}

py::object PythonTypeCache::toPython(const mps::HandTrackingResult::OneSide::WristAndPalmNormals& n) const {
  py::object result = make(kWristAndPalmNormals);
  set(result, kWristNormalDevice, toStdVector(n.wrist_normal_device));
  set(result, kPalmNormalDevice, toStdVector(n.palm_normal_device));
  return result;
}

// ---------------------------------------------------------------- wrist band

py::object PythonTypeCache::toPython(const dp::TendrelBatch& b) const {
  using records::RecordClass;
  const records::PackageClass& ownBatch = own(RecordClass::TendrelBatch);
  if (ownBatch.unchanged(entry(kTendrelBatch).ptr()) &&
      own(RecordClass::TendrelEmgSample).unchanged(entry(kTendrelEmgSample).ptr()) &&
      own(RecordClass::TendrelAccelSample).unchanged(entry(kTendrelAccelSample).ptr()) &&
      own(RecordClass::TendrelGyroSample).unchanged(entry(kTendrelGyroSample).ptr())) {
    // The package's own classes throughout: the batch's record takes the
    // samples as the sample converters and the list assignments would
    // leave them (every member of every sample is set).
    dp::TendrelBatch* target = nullptr;
    // This branch has no failure case, so once the four classes match there is no fall back. The
    // sample vectors are assigned whole.
    py::object result = ownBatch.make<RecordClass::TendrelBatch>(target);
    target->arrival_timestamp_ns = b.arrival_timestamp_ns;
    target->batch_sequence_number = b.batch_sequence_number;
    target->emg_channel_count = b.emg_channel_count;
    target->emg_bits_per_adc_reading = b.emg_bits_per_adc_reading;
    target->emg = b.emg;
    target->accel = b.accel;
    target->gyro = b.gyro;
    return result;
  }
  // On the attribute path, listOf converts each sample through the per-sample overloads below.
  py::object result = make(kTendrelBatch);
  set(result, kArrivalTimestampNs, b.arrival_timestamp_ns);
  set(result, kBatchSequenceNumber, b.batch_sequence_number);
  set(result, kEmgChannelCount, b.emg_channel_count);
  set(result, kEmgBitsPerAdcReading, b.emg_bits_per_adc_reading);
  set(result, kEmg, listOf(*this, b.emg));
  set(result, kAccel, listOf(*this, b.accel));
  set(result, kGyro, listOf(*this, b.gyro));
  return result;
}

py::object PythonTypeCache::toPython(const dp::TendrelEmgSample& s) const {
  // Both the current class and the package's own class are passed, so records::convert can choose
  // between filling directly and setting attributes.
  return records::convert<records::TendrelEmgSampleWriter>(entry(kTendrelEmgSample),
                                                           own(records::RecordClass::TendrelEmgSample), s);
}

py::object PythonTypeCache::toPython(const dp::TendrelAccelSample& s) const {
  return records::convert<records::TendrelAccelSampleWriter>(entry(kTendrelAccelSample),
                                                             own(records::RecordClass::TendrelAccelSample), s);
}

py::object PythonTypeCache::toPython(const dp::TendrelGyroSample& s) const {
  return records::convert<records::TendrelGyroSampleWriter>(entry(kTendrelGyroSample),
                                                            own(records::RecordClass::TendrelGyroSample), s);
}

py::object PythonTypeCache::toPython(const dp::TendrelBatchConfiguration& c) const {
  py::object result = make(kTendrelBatchConfiguration);
  set(result, kStreamId, c.stream_id);
  set(result, kSensorModel, c.sensor_model);
  set(result, kDeviceId, c.device_id);
  set(result, kEmgCalibrationParamsJson, c.emg_calibration_params_json);
  // One Python string is built and handed to both calibration factories; the raw JSON text is also
  // kept on the instance above.
  const py::object json = of(c.emg_calibration_params_json);
  set(result, kEmgCalibration, entry(kTendrelEmgCalibration).attr("from_params_json")(json));
  set(result, kImuCalibration, entry(kTendrelImuCalibration).attr("from_params_json")(json));
  return result;
}

}  // namespace tesri::vantor
