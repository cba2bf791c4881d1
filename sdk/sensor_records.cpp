/*
 * Converts streamed library records into instances of the sensor-data package's classes by handing
 * each one to records::convert with the writer for its type. The list form repeats the
 * single-sample conversion for each element.
 */
#include "sensor_records.h"

#include "tesri/common/sensor_writers.h"

namespace py = pybind11;

namespace tesri::sdk_module {

using namespace velkin::tools::data_provider;

py::object toImageDataRecord(const py::object& cls, const records::PackageClass& own, const ImageDataRecord& record) {
  return records::convert<records::ImageDataRecordWriter>(cls, own, record);
}

py::object toAudioData(const py::object& cls, const records::PackageClass& own, const AudioData& audio) {
  return records::convert<records::AudioDataWriter>(cls, own, audio);
}

py::object toBarometerData(const py::object& cls, const records::PackageClass& own, const BarometerData& sample) {
  return records::convert<records::BarometerDataWriter>(cls, own, sample);
}

py::object toMotionData(const py::object& cls, const records::PackageClass& own, const MotionData& sample) {
  return records::convert<records::MotionDataWriter>(cls, own, sample);
}

// Keeps the input order, one object per sample, all built with the same class and state. An empty
// input gives an empty vector, and reserve sizes the vector once.
std::vector<py::object> toMotionDataList(const py::object& cls, const records::PackageClass& own,
                                         const std::vector<MotionData>& samples) {
  std::vector<py::object> result;
  result.reserve(samples.size());
  for (const MotionData& sample : samples) {
    result.push_back(toMotionData(cls, own, sample));
  }
  return result;
}

}  // namespace tesri::sdk_module
