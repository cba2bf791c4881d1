#pragma once

#include <vector>

#include <pybind11/pybind11.h>

#include "tesri/common/package_records.h"
#include "velkin/tools/data_provider/audio_data.h"
#include "velkin/tools/data_provider/barometer_data.h"
#include "velkin/tools/data_provider/image_data.h"
#include "velkin/tools/data_provider/motion_data.h"

// Conversions of streamed library records into instances of the sensor-data
// package's classes: each makes an instance of the given class and assigns
// its attributes one by one, or fills its record directly when the class is
// the package's own and unchanged since `own` was taken (the writers of
// tesri/common/sensor_writers.h, shared with the second module). The
// interpreter lock is held.
namespace tesri::sdk_module {

// The states of the classes an observer holds, taken when it looked them up.
struct SensorClassStates {
  records::PackageClass imageDataRecord;
  records::PackageClass audioData;
  records::PackageClass barometerData;
  records::PackageClass motionData;
};

pybind11::object toImageDataRecord(const pybind11::object& cls, const records::PackageClass& own,
                                   const velkin::tools::data_provider::ImageDataRecord& record);
pybind11::object toAudioData(const pybind11::object& cls, const records::PackageClass& own,
                             const velkin::tools::data_provider::AudioData& audio);
pybind11::object toBarometerData(const pybind11::object& cls, const records::PackageClass& own,
                                 const velkin::tools::data_provider::BarometerData& sample);
pybind11::object toMotionData(const pybind11::object& cls, const records::PackageClass& own,
                              const velkin::tools::data_provider::MotionData& sample);
std::vector<pybind11::object> toMotionDataList(const pybind11::object& cls, const records::PackageClass& own,
                                               const std::vector<velkin::tools::data_provider::MotionData>& samples);

}  // namespace tesri::sdk_module
