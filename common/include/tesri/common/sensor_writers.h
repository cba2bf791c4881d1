#pragma once

// The conversions of streamed sensor records into instances of the
// sensor-data package's classes, shared by both modules: one writer per
// record kind lists the attributes a conversion sets, in the order it sets
// them, each with its source value and the member of the package's record
// that the attribute stands for.
//
// convert() runs a writer one of two ways:
// - attribute path: call the class without arguments, then assign every
//   attribute in order through Python's attribute assignment (a class whose
//   setters validate or record their calls sees each value in turn);
// - direct fill: when the class is the package's own and unchanged (see
//   package_records.h), make a new instance of it and set the members of its
//   record from the library record, with the values and types the attribute
//   path would leave there. Nothing is shared with the library's record.
// Both need the interpreter lock and raise pybind11::error_already_set on
// the first failing step.

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include <velkin/tools/data_provider.h>

#include "tesri/common/package_records.h"
#include "tesri/common/py_values.h"

namespace tesri::records {

namespace dp = velkin::tools::data_provider;

// Attribute names, interned on first use.
namespace names {
using pyvalue::Name;
inline const Name kCameraId("camera_id");
inline const Name kGroupId("group_id");
inline const Name kGroupMask("group_mask");
inline const Name kFrameNumber("frame_number");
inline const Name kExposureDuration("exposure_duration");
inline const Name kGain("gain");
inline const Name kCaptureTimestampNs("capture_timestamp_ns");
inline const Name kArrivalTimestampNs("arrival_timestamp_ns");
inline const Name kTemperature("temperature");
inline const Name kData("data");
inline const Name kCaptureTimestampsNs("capture_timestamps_ns");
inline const Name kAudioMuted("audio_muted");
inline const Name kPressure("pressure");
inline const Name kAccelValid("accel_valid");
inline const Name kGyroValid("gyro_valid");
inline const Name kMagValid("mag_valid");
inline const Name kAccelMsec2("accel_msec2");
inline const Name kGyroRadsec("gyro_radsec");
inline const Name kMagTesla("mag_tesla");
inline const Name kUtcTimeMs("utc_time_ms");
inline const Name kProvider("provider");
inline const Name kLatitude("latitude");
inline const Name kLongitude("longitude");
inline const Name kAltitude("altitude");
inline const Name kAccuracy("accuracy");
inline const Name kVerticalAccuracy("verticalAccuracy");
inline const Name kSpeed("speed");
inline const Name kValue("value");
inline const Name kLedCurrentMa("led_current_ma");
inline const Name kIntegrationTimeUs("integration_time_us");
inline const Name kUniqueId("unique_id");
inline const Name kTxPower("tx_power");
inline const Name kRssi("rssi");
inline const Name kFreqMhz("freq_mhz");
inline const Name kSystemTimestampNs("system_timestamp_ns");
inline const Name kBoardTimestampNs("board_timestamp_ns");
inline const Name kScanStartNs("board_scan_request_start_timestamp_ns");
inline const Name kScanCompleteNs("board_scan_request_complete_timestamp_ns");
inline const Name kSsid("ssid");
inline const Name kBssidMac("bssid_mac");
inline const Name kWristbandTimestampNs("wristband_timestamp_ns");
inline const Name kDeviceTimestampNs("device_timestamp_ns");
inline const Name kChannelValues("channel_values");
}  // namespace names

// ---- the two ways of writing one attribute ----

// Assigns through Python: `target.<name> = <value converted to Python>`.
class AttributeWriter {
 public:
  explicit AttributeWriter(const pybind11::object& target) : target_(target) {}

  template <typename Value, typename Member>
  void operator()(const pyvalue::Name& name, const Value& value, Member /*member*/) const {
    pyvalue::set(target_, name, value);
  }

 private:
  const pybind11::object& target_;
};

// The value an attribute assignment of `source` leaves in a member of type
// Member: the library and package records share their member types, so
// numbers, flags and sequences arrive unchanged (a 32-bit float widened to
// Python's float narrows back exactly). Text must be valid UTF-8, since the
// attribute path decodes it strictly; otherwise the same UnicodeDecodeError
// is raised.
template <typename Member, typename Source>
void fillMember(Member& member, const Source& source) {
  static_assert(std::is_same_v<Member, Source>, "a direct fill copies members of one type");
  if constexpr (std::is_same_v<Source, std::string>) {
    pyvalue::of(source);  // raises UnicodeDecodeError as the assignment would
  }
  member = source;
}

// Sets the members of the package's record directly.
template <typename Record>
class RecordWriter {
 public:
  explicit RecordWriter(Record& record) : record_(record) {}

  template <typename Value, typename Member>
  void operator()(const pyvalue::Name& /*name*/, const Value& value, Member Record::*member) const {
    fillMember(record_.*member, value);
  }

 private:
  Record& record_;
};

// ---- one writer per record kind: attributes in the order they are set ----

struct ImageDataRecordWriter {
  static constexpr RecordClass kClass = RecordClass::ImageDataRecord;
  using Record = dp::ImageDataRecord;
  template <typename Write>
  static void write(const Write& w, const Record& r) {
    using namespace names;
    w(kCameraId, r.camera_id, &Record::camera_id);
    w(kGroupId, r.group_id, &Record::group_id);
    w(kGroupMask, r.group_mask, &Record::group_mask);
    w(kFrameNumber, r.frame_number, &Record::frame_number);
    w(kExposureDuration, r.exposure_duration, &Record::exposure_duration);
    w(kGain, r.gain, &Record::gain);
    w(kCaptureTimestampNs, r.capture_timestamp_ns, &Record::capture_timestamp_ns);
    w(kArrivalTimestampNs, r.arrival_timestamp_ns, &Record::arrival_timestamp_ns);
    w(kTemperature, r.temperature, &Record::temperature);
  }
};

struct AudioDataWriter {
  static constexpr RecordClass kClass = RecordClass::AudioData;
  using Record = dp::AudioData;
  template <typename Write>
  static void write(const Write& w, const Record& r) {
    w(names::kData, r.data, &Record::data);
  }
};

struct AudioDataRecordWriter {
  static constexpr RecordClass kClass = RecordClass::AudioDataRecord;
  using Record = dp::AudioDataRecord;
  template <typename Write>
  static void write(const Write& w, const Record& r) {
    w(names::kCaptureTimestampsNs, r.capture_timestamps_ns, &Record::capture_timestamps_ns);
    // An int (0 to 255), not a bool.
    w(names::kAudioMuted, r.audio_muted, &Record::audio_muted);
  }
};

struct BarometerDataWriter {
  static constexpr RecordClass kClass = RecordClass::BarometerData;
  using Record = dp::BarometerData;
  template <typename Write>
  static void write(const Write& w, const Record& r) {
    using namespace names;
    w(kCaptureTimestampNs, r.capture_timestamp_ns, &Record::capture_timestamp_ns);
    w(kTemperature, r.temperature, &Record::temperature);
    w(kPressure, r.pressure, &Record::pressure);
  }
};

// Every value is set whatever the validity flags say.
struct MotionDataWriter {
  static constexpr RecordClass kClass = RecordClass::MotionData;
  using Record = dp::MotionData;
  template <typename Write>
  static void write(const Write& w, const Record& r) {
    using namespace names;
    w(kAccelValid, r.accel_valid, &Record::accel_valid);
    w(kGyroValid, r.gyro_valid, &Record::gyro_valid);
    w(kMagValid, r.mag_valid, &Record::mag_valid);
    w(kTemperature, r.temperature, &Record::temperature);
    w(kCaptureTimestampNs, r.capture_timestamp_ns, &Record::capture_timestamp_ns);
    w(kArrivalTimestampNs, r.arrival_timestamp_ns, &Record::arrival_timestamp_ns);
    w(kAccelMsec2, r.accel_msec2, &Record::accel_msec2);
    w(kGyroRadsec, r.gyro_radsec, &Record::gyro_radsec);
    w(kMagTesla, r.mag_tesla, &Record::mag_tesla);
  }
};

struct GpsDataWriter {
  static constexpr RecordClass kClass = RecordClass::GpsData;
  using Record = dp::GpsData;
  template <typename Write>
  static void write(const Write& w, const Record& r) {
    using namespace names;
    w(kCaptureTimestampNs, r.capture_timestamp_ns, &Record::capture_timestamp_ns);
    w(kUtcTimeMs, r.utc_time_ms, &Record::utc_time_ms);
    w(kProvider, r.provider, &Record::provider);
    w(kLatitude, r.latitude, &Record::latitude);
    w(kLongitude, r.longitude, &Record::longitude);
    w(kAltitude, r.altitude, &Record::altitude);
    w(kAccuracy, r.accuracy, &Record::accuracy);
    w(kVerticalAccuracy, r.verticalAccuracy, &Record::verticalAccuracy);
    w(kSpeed, r.speed, &Record::speed);
  }
};

struct PpgDataWriter {
  static constexpr RecordClass kClass = RecordClass::PpgData;
  using Record = dp::PpgData;
  template <typename Write>
  static void write(const Write& w, const Record& r) {
    using namespace names;
    w(kCaptureTimestampNs, r.capture_timestamp_ns, &Record::capture_timestamp_ns);
    w(kValue, r.value, &Record::value);
    w(kLedCurrentMa, r.led_current_ma, &Record::led_current_ma);
    w(kIntegrationTimeUs, r.integration_time_us, &Record::integration_time_us);
  }
};

// The four timestamps of a beacon sighting, set last by both beacon writers.
template <typename Write, typename Record>
void writeBeaconTimes(const Write& w, const Record& r) {
  using namespace names;
  w(kSystemTimestampNs, r.system_timestamp_ns, &Record::system_timestamp_ns);
  w(kBoardTimestampNs, r.board_timestamp_ns, &Record::board_timestamp_ns);
  w(kScanStartNs, r.board_scan_request_start_timestamp_ns, &Record::board_scan_request_start_timestamp_ns);
  w(kScanCompleteNs, r.board_scan_request_complete_timestamp_ns, &Record::board_scan_request_complete_timestamp_ns);
}

struct BluetoothBeaconDataWriter {
  static constexpr RecordClass kClass = RecordClass::BluetoothBeaconData;
  using Record = dp::BluetoothBeaconData;
  template <typename Write>
  static void write(const Write& w, const Record& r) {
    using namespace names;
    w(kUniqueId, r.unique_id, &Record::unique_id);
    w(kTxPower, r.tx_power, &Record::tx_power);
    w(kRssi, r.rssi, &Record::rssi);
    w(kFreqMhz, r.freq_mhz, &Record::freq_mhz);
    writeBeaconTimes(w, r);
  }
};

struct WifiBeaconDataWriter {
  static constexpr RecordClass kClass = RecordClass::WifiBeaconData;
  using Record = dp::WifiBeaconData;
  template <typename Write>
  static void write(const Write& w, const Record& r) {
    using namespace names;
    w(kSsid, r.ssid, &Record::ssid);
    w(kBssidMac, r.bssid_mac, &Record::bssid_mac);
    w(kRssi, r.rssi, &Record::rssi);
    w(kFreqMhz, r.freq_mhz, &Record::freq_mhz);
    writeBeaconTimes(w, r);
  }
};

// Wrist-band samples: both timestamps (the device one None when absent),
// then the sample's values.
template <RecordClass Class, typename SampleRecord, typename Values, Values SampleRecord::*kValues>
struct TendrelSampleWriter {
  static constexpr RecordClass kClass = Class;
  using Record = SampleRecord;
  template <typename Write>
  static void write(const Write& w, const Record& r) {
    using namespace names;
    w(kWristbandTimestampNs, r.wristband_timestamp_ns, &Record::wristband_timestamp_ns);
    w(kDeviceTimestampNs, r.device_timestamp_ns, &Record::device_timestamp_ns);
    w(valuesName(), r.*kValues, kValues);
  }
  static const pyvalue::Name& valuesName() {
    if constexpr (Class == RecordClass::TendrelEmgSample) {
      return names::kChannelValues;
    } else if constexpr (Class == RecordClass::TendrelAccelSample) {
      return names::kAccelMsec2;
    } else {
      return names::kGyroRadsec;
    }
  }
};
using TendrelEmgSampleWriter = TendrelSampleWriter<RecordClass::TendrelEmgSample, dp::TendrelEmgSample,
                                                   std::vector<std::uint16_t>, &dp::TendrelEmgSample::channel_values>;
using TendrelAccelSampleWriter = TendrelSampleWriter<RecordClass::TendrelAccelSample, dp::TendrelAccelSample,
                                                     std::array<float, 3>, &dp::TendrelAccelSample::accel_msec2>;
using TendrelGyroSampleWriter = TendrelSampleWriter<RecordClass::TendrelGyroSample, dp::TendrelGyroSample,
                                                    std::array<float, 3>, &dp::TendrelGyroSample::gyro_radsec>;

// ---- running a writer ----

// A new instance of `cls` carrying the record: filled directly when `cls`
// is the class `own` remembers and still unchanged, else through its
// attributes.
template <typename Writer>
pybind11::object convert(const pybind11::handle cls, const PackageClass& own, const typename Writer::Record& record) {
  using Record = typename Writer::Record;
  static_assert(std::is_same_v<Record, typename api::RecordOf<Writer::kClass>::type>,
                "the package's class holds the library record");
  if (own.unchanged(cls.ptr())) {
    Record* target = nullptr;
    pybind11::object result = own.make<Writer::kClass>(target);
    Writer::write(RecordWriter<Record>(*target), record);
    return result;
  }
  pybind11::object result = pyvalue::steal(PyObject_CallNoArgs(cls.ptr()));
  Writer::write(AttributeWriter(result), record);
  return result;
}

}  // namespace tesri::records
