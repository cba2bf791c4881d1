#include "sensor_records.h"

#include <array>

namespace py = pybind11;

namespace tesri::sdk_module {

using namespace velkin::tools::data_provider;

namespace {

// Attribute names as interned Python strings, made once: the conversions run
// per event, and interned names spare a string per attribute assignment.
// The strings are deliberately never released (they may outlive the
// interpreter's finalisation on library threads).
class AttributeName {
 public:
  explicit AttributeName(const char* text) : name_(PyUnicode_InternFromString(text)) {
    if (name_ == nullptr) {
      throw py::error_already_set();
    }
  }
  py::handle get() const { return name_; }

 private:
  PyObject* name_;
};

void assign(const py::object& target, const AttributeName& name, const py::object& value) {
  if (PyObject_SetAttr(target.ptr(), name.get().ptr(), value.ptr()) != 0) {
    throw py::error_already_set();
  }
}

#define TESRI_ATTRIBUTE(name) static const AttributeName name(#name)

py::list floatList(const std::array<float, 3>& values) {
  py::list list(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    list[i] = py::float_(static_cast<double>(values[i]));
  }
  return list;
}

}  // namespace

py::object toImageDataRecord(const py::object& cls, const ImageDataRecord& record) {
  TESRI_ATTRIBUTE(camera_id);
  TESRI_ATTRIBUTE(group_id);
  TESRI_ATTRIBUTE(group_mask);
  TESRI_ATTRIBUTE(frame_number);
  TESRI_ATTRIBUTE(exposure_duration);
  TESRI_ATTRIBUTE(gain);
  TESRI_ATTRIBUTE(capture_timestamp_ns);
  TESRI_ATTRIBUTE(arrival_timestamp_ns);
  TESRI_ATTRIBUTE(temperature);
  py::object result = cls();
  assign(result, camera_id, py::int_(record.camera_id));
  assign(result, group_id, py::int_(record.group_id));
  assign(result, group_mask, py::int_(record.group_mask));
  assign(result, frame_number, py::int_(record.frame_number));
  assign(result, exposure_duration, py::float_(record.exposure_duration));
  assign(result, gain, py::float_(record.gain));
  assign(result, capture_timestamp_ns, py::int_(record.capture_timestamp_ns));
  assign(result, arrival_timestamp_ns, py::int_(record.arrival_timestamp_ns));
  assign(result, temperature, py::float_(record.temperature));
  return result;
}

py::object toAudioData(const py::object& cls, const AudioData& audio) {
  TESRI_ATTRIBUTE(data);
  py::object result = cls();
  py::list samples(audio.data.size());
  for (std::size_t i = 0; i < audio.data.size(); ++i) {
    samples[i] = py::int_(audio.data[i]);
  }
  assign(result, data, samples);
  return result;
}

py::object toBarometerData(const py::object& cls, const BarometerData& sample) {
  TESRI_ATTRIBUTE(capture_timestamp_ns);
  TESRI_ATTRIBUTE(temperature);
  TESRI_ATTRIBUTE(pressure);
  py::object result = cls();
  assign(result, capture_timestamp_ns, py::int_(sample.capture_timestamp_ns));
  assign(result, temperature, py::float_(sample.temperature));
  assign(result, pressure, py::float_(sample.pressure));
  return result;
}

py::object toMotionData(const py::object& cls, const MotionData& sample) {
  TESRI_ATTRIBUTE(accel_valid);
  TESRI_ATTRIBUTE(gyro_valid);
  TESRI_ATTRIBUTE(mag_valid);
  TESRI_ATTRIBUTE(temperature);
  TESRI_ATTRIBUTE(capture_timestamp_ns);
  TESRI_ATTRIBUTE(arrival_timestamp_ns);
  TESRI_ATTRIBUTE(accel_msec2);
  TESRI_ATTRIBUTE(gyro_radsec);
  TESRI_ATTRIBUTE(mag_tesla);
  py::object result = cls();
  assign(result, accel_valid, py::bool_(sample.accel_valid));
  assign(result, gyro_valid, py::bool_(sample.gyro_valid));
  assign(result, mag_valid, py::bool_(sample.mag_valid));
  assign(result, temperature, py::float_(sample.temperature));
  assign(result, capture_timestamp_ns, py::int_(sample.capture_timestamp_ns));
  assign(result, arrival_timestamp_ns, py::int_(sample.arrival_timestamp_ns));
  assign(result, accel_msec2, floatList(sample.accel_msec2));
  assign(result, gyro_radsec, floatList(sample.gyro_radsec));
  assign(result, mag_tesla, floatList(sample.mag_tesla));
  return result;
}

std::vector<py::object> toMotionDataList(const py::object& cls, const std::vector<MotionData>& samples) {
  std::vector<py::object> result;
  result.reserve(samples.size());
  for (const MotionData& sample : samples) {
    result.push_back(toMotionData(cls, sample));
  }
  return result;
}

}  // namespace tesri::sdk_module
