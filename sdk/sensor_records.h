#pragma once

#include <vector>

#include <pybind11/pybind11.h>

#include "velkin/tools/data_provider/audio_data.h"
#include "velkin/tools/data_provider/barometer_data.h"
#include "velkin/tools/data_provider/image_data.h"
#include "velkin/tools/data_provider/motion_data.h"

// Conversions of streamed library records into instances of the sensor-data
// package's classes: each makes an instance of the given class and assigns
// its attributes one by one. The interpreter lock is held.
namespace tesri::sdk_module {

pybind11::object toImageDataRecord(const pybind11::object& cls,
                                   const velkin::tools::data_provider::ImageDataRecord& record);
pybind11::object toAudioData(const pybind11::object& cls, const velkin::tools::data_provider::AudioData& audio);
pybind11::object toBarometerData(const pybind11::object& cls,
                                 const velkin::tools::data_provider::BarometerData& sample);
pybind11::object toMotionData(const pybind11::object& cls, const velkin::tools::data_provider::MotionData& sample);
std::vector<pybind11::object> toMotionDataList(const pybind11::object& cls,
                                               const std::vector<velkin::tools::data_provider::MotionData>& samples);

}  // namespace tesri::sdk_module
