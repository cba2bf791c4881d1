// Conversions of sensor records into velkin_tools objects: camera images with
// their frame records, audio, barometer, motion, GNSS, PPG, beacons and the
// device calibration. Attributes are set in a fixed order on new instances.

#include <stdexcept>

#include "streams/py_values.h"
#include "streams/type_cache.h"
#include "zendel/oss/device_calibration_json.h"

namespace py = pybind11;

namespace tesri::vantor {

namespace {

using pyvalue::Name;
using pyvalue::of;
using pyvalue::set;

const Name kPixelFrameAttr("pixel_frame");
const Name kCameraId("camera_id");
const Name kGroupId("group_id");
const Name kGroupMask("group_mask");
const Name kFrameNumber("frame_number");
const Name kExposureDuration("exposure_duration");
const Name kGain("gain");
const Name kCaptureTimestampNs("capture_timestamp_ns");
const Name kArrivalTimestampNs("arrival_timestamp_ns");
const Name kTemperature("temperature");
const Name kData("data");
const Name kCaptureTimestampsNs("capture_timestamps_ns");
const Name kAudioMuted("audio_muted");
const Name kPressure("pressure");
const Name kAccelValid("accel_valid");
const Name kGyroValid("gyro_valid");
const Name kMagValid("mag_valid");
const Name kAccelMsec2("accel_msec2");
const Name kGyroRadsec("gyro_radsec");
const Name kMagTesla("mag_tesla");
const Name kUtcTimeMs("utc_time_ms");
const Name kProvider("provider");
const Name kLatitude("latitude");
const Name kLongitude("longitude");
const Name kAltitude("altitude");
const Name kAccuracy("accuracy");
const Name kVerticalAccuracy("verticalAccuracy");
const Name kSpeed("speed");
const Name kValue("value");
const Name kLedCurrentMa("led_current_ma");
const Name kIntegrationTimeUs("integration_time_us");
const Name kUniqueId("unique_id");
const Name kTxPower("tx_power");
const Name kRssi("rssi");
const Name kFreqMhz("freq_mhz");
const Name kSystemTimestampNs("system_timestamp_ns");
const Name kBoardTimestampNs("board_timestamp_ns");
const Name kScanStartNs("board_scan_request_start_timestamp_ns");
const Name kScanCompleteNs("board_scan_request_complete_timestamp_ns");
const Name kSsid("ssid");
const Name kBssidMac("bssid_mac");

py::object callNoArgs(const py::object& cls) { return pyvalue::steal(PyObject_CallNoArgs(cls.ptr())); }

}  // namespace

py::object PythonTypeCache::make(Entry e) const { return callNoArgs(entry(e)); }

py::object PythonTypeCache::toPython(const dp::ImageData& image) const {
  if (!image.pixel_frame) {
    PyErr_SetString(PyExc_ValueError, "image has no pixel frame");
    throw py::error_already_set();
  }
  const dp::PixelFrame& frame = *image.pixel_frame;
  py::object pixels = pyvalue::steal(PyList_New(static_cast<Py_ssize_t>(frame.pixels.size())));
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
    PyList_SET_ITEM(pixels.ptr(), static_cast<Py_ssize_t>(i), of(frame.pixels[i]).release().ptr());
  }
  const py::object pixelFrame =
      entry(kPixelFrame)(of(frame.pixel_format), of(frame.encoding), of(frame.width), of(frame.height),
                         of(frame.stride), of(frame.stride2), of(frame.codec_name), of(frame.codecQuality()),
                         of(frame.key_frame_timestamp), of(frame.key_frame_index), pixels);
  py::object result = make(kImageData);
  set(result, kPixelFrameAttr, pixelFrame);
  return result;
}

py::object PythonTypeCache::toPython(const dp::ImageDataRecord& r) const {
  py::object result = make(kImageDataRecord);
  set(result, kCameraId, r.camera_id);
  set(result, kGroupId, r.group_id);
  set(result, kGroupMask, r.group_mask);
  set(result, kFrameNumber, r.frame_number);
  set(result, kExposureDuration, r.exposure_duration);
  set(result, kGain, r.gain);
  set(result, kCaptureTimestampNs, r.capture_timestamp_ns);
  set(result, kArrivalTimestampNs, r.arrival_timestamp_ns);
  set(result, kTemperature, r.temperature);
  return result;
}

py::object PythonTypeCache::toPython(const dp::AudioData& audio) const {
  py::object result = make(kAudioData);
  set(result, kData, audio.data);
  return result;
}

py::object PythonTypeCache::toPython(const dp::AudioDataRecord& r) const {
  py::object result = make(kAudioDataRecord);
  set(result, kCaptureTimestampsNs, r.capture_timestamps_ns);
  set(result, kAudioMuted, r.audio_muted);
  return result;
}

py::object PythonTypeCache::toPython(const dp::BarometerData& s) const {
  py::object result = make(kBarometerData);
  set(result, kCaptureTimestampNs, s.capture_timestamp_ns);
  set(result, kTemperature, s.temperature);
  set(result, kPressure, s.pressure);
  return result;
}

py::object PythonTypeCache::toPython(const dp::MotionData& s) const {
  py::object result = make(kMotionData);
  set(result, kAccelValid, s.accel_valid);
  set(result, kGyroValid, s.gyro_valid);
  set(result, kMagValid, s.mag_valid);
  set(result, kTemperature, s.temperature);
  set(result, kCaptureTimestampNs, s.capture_timestamp_ns);
  set(result, kArrivalTimestampNs, s.arrival_timestamp_ns);
  set(result, kAccelMsec2, s.accel_msec2);
  set(result, kGyroRadsec, s.gyro_radsec);
  set(result, kMagTesla, s.mag_tesla);
  return result;
}

py::object PythonTypeCache::toPython(const std::vector<dp::MotionData>& samples) const {
  return listOf(*this, samples);
}

py::object PythonTypeCache::toPython(const dp::GpsData& s) const {
  py::object result = callNoArgs(entry(kSensorData).attr("GpsData"));
  set(result, kCaptureTimestampNs, s.capture_timestamp_ns);
  set(result, kUtcTimeMs, s.utc_time_ms);
  set(result, kProvider, s.provider);
  set(result, kLatitude, s.latitude);
  set(result, kLongitude, s.longitude);
  set(result, kAltitude, s.altitude);
  set(result, kAccuracy, s.accuracy);
  set(result, kVerticalAccuracy, s.verticalAccuracy);
  set(result, kSpeed, s.speed);
  return result;
}

py::object PythonTypeCache::toPython(const dp::PpgData& s) const {
  py::object result = callNoArgs(entry(kSensorData).attr("PpgData"));
  set(result, kCaptureTimestampNs, s.capture_timestamp_ns);
  set(result, kValue, s.value);
  set(result, kLedCurrentMa, s.led_current_ma);
  set(result, kIntegrationTimeUs, s.integration_time_us);
  return result;
}

py::object PythonTypeCache::toPython(const dp::BluetoothBeaconData& b) const {
  py::object result = callNoArgs(entry(kSensorData).attr("BluetoothBeaconData"));
  set(result, kUniqueId, b.unique_id);
  set(result, kTxPower, b.tx_power);
  set(result, kRssi, b.rssi);
  set(result, kFreqMhz, b.freq_mhz);
  set(result, kSystemTimestampNs, b.system_timestamp_ns);
  set(result, kBoardTimestampNs, b.board_timestamp_ns);
  set(result, kScanStartNs, b.board_scan_request_start_timestamp_ns);
  set(result, kScanCompleteNs, b.board_scan_request_complete_timestamp_ns);
  return result;
}

py::object PythonTypeCache::toPython(const std::vector<dp::BluetoothBeaconData>& beacons) const {
  return listOf(*this, beacons);
}

py::object PythonTypeCache::toPython(const dp::WifiBeaconData& w) const {
  py::object result = callNoArgs(entry(kSensorData).attr("WifiBeaconData"));
  set(result, kSsid, w.ssid);
  set(result, kBssidMac, w.bssid_mac);
  set(result, kRssi, w.rssi);
  set(result, kFreqMhz, w.freq_mhz);
  set(result, kSystemTimestampNs, w.system_timestamp_ns);
  set(result, kBoardTimestampNs, w.board_timestamp_ns);
  set(result, kScanStartNs, w.board_scan_request_start_timestamp_ns);
  set(result, kScanCompleteNs, w.board_scan_request_complete_timestamp_ns);
  return result;
}

py::object PythonTypeCache::toPython(const std::vector<dp::WifiBeaconData>& beacons) const {
  return listOf(*this, beacons);
}

py::object PythonTypeCache::toPython(const velkin::tools::calibration::DeviceCalibration& calibration) const {
  const std::string json = zendel::oss::deviceCalibrationToJson(calibration);
  const py::object fromJson = entry(kCalibration).attr("device_calibration_from_json_string");
  return fromJson(of(json));
}

}  // namespace tesri::vantor
