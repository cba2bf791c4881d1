#include "sensor_records.h"

#include <array>

namespace py = pybind11;

namespace tesri::sdk_module {

using namespace velkin::tools::data_provider;

namespace {

py::list floatList(const std::array<float, 3>& values) {
  py::list list(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    list[i] = py::float_(static_cast<double>(values[i]));
  }
  return list;
}

}  // namespace

py::object toImageDataRecord(const py::object& cls, const ImageDataRecord& record) {
  py::object result = cls();
  result.attr("camera_id") = py::int_(record.camera_id);
  result.attr("group_id") = py::int_(record.group_id);
  result.attr("group_mask") = py::int_(record.group_mask);
  result.attr("frame_number") = py::int_(record.frame_number);
  result.attr("exposure_duration") = py::float_(record.exposure_duration);
  result.attr("gain") = py::float_(record.gain);
  result.attr("capture_timestamp_ns") = py::int_(record.capture_timestamp_ns);
  result.attr("arrival_timestamp_ns") = py::int_(record.arrival_timestamp_ns);
  result.attr("temperature") = py::float_(record.temperature);
  return result;
}

py::object toAudioData(const py::object& cls, const AudioData& audio) {
  py::object result = cls();
  py::list samples(audio.data.size());
  for (std::size_t i = 0; i < audio.data.size(); ++i) {
    samples[i] = py::int_(audio.data[i]);
  }
  result.attr("data") = samples;
  return result;
}

py::object toBarometerData(const py::object& cls, const BarometerData& sample) {
  py::object result = cls();
  result.attr("capture_timestamp_ns") = py::int_(sample.capture_timestamp_ns);
  result.attr("temperature") = py::float_(sample.temperature);
  result.attr("pressure") = py::float_(sample.pressure);
  return result;
}

py::object toMotionData(const py::object& cls, const MotionData& sample) {
  py::object result = cls();
  result.attr("accel_valid") = py::bool_(sample.accel_valid);
  result.attr("gyro_valid") = py::bool_(sample.gyro_valid);
  result.attr("mag_valid") = py::bool_(sample.mag_valid);
  result.attr("temperature") = py::float_(sample.temperature);
  result.attr("capture_timestamp_ns") = py::int_(sample.capture_timestamp_ns);
  result.attr("arrival_timestamp_ns") = py::int_(sample.arrival_timestamp_ns);
  result.attr("accel_msec2") = floatList(sample.accel_msec2);
  result.attr("gyro_radsec") = floatList(sample.gyro_radsec);
  result.attr("mag_tesla") = floatList(sample.mag_tesla);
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
