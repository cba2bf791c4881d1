// Wrist-band (Tendrel) samples, batches, configuration and calibrations.

#include <array>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>

#include <nlohmann/json.hpp>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <velkin/tools/data_provider/tendrel_data.h>
#include <record_fields/record_fields.h>

#include "bindings.h"
#include "class_method.h"
#include <velkin/tools/python/records.h>

namespace py = pybind11;
using record_fields::fields;

namespace velkin::tools::python {
namespace {

using nlohmann::json;

// The section `key` of the band's calibration text (format described with
// `TendrelBatchConfiguration` in tendrel_data.h), or an empty object.
json calibrationSection(const std::string& text, const char* key) {
  json root;
  try {
    root = json::parse(text);
  } catch (const json::exception& error) {
    throw py::value_error(std::string("invalid calibration JSON: ") + error.what());
  }
  if (!root.is_object()) {
    throw py::value_error("invalid calibration JSON: expected an object");
  }
  // The section is looked up by its exact key; the JSON parser's own errors become ValueError in
  // Python, with the parser's message appended.
  const auto it = root.find(key);
  // A missing section is not an error. The empty object makes every readValue call find nothing,
  // so the calibration keeps its default-constructed values.
  if (it == root.end()) {
    return json::object();
  }
  // A section that is present but not an object, such as "emg": [1, 2], is refused instead of
  // being read as empty.
  if (!it->is_object()) {
    throw py::value_error(std::string("invalid calibration JSON: \"") + key + "\" must be an object");
  }
  return *it;
}

// Compile-time test that is true only for std::array. readValue uses it to enforce a fixed length
// on those fields and to accept any length for other types.
template <typename T>
struct IsFixedSize : std::false_type {};
template <typename E, std::size_t N>
struct IsFixedSize<std::array<E, N>> : std::true_type {};

// Leaves `target` untouched when `key` is absent. Otherwise it converts the value in place and
// reports any type or length problem as a ValueError naming the key.
template <typename T>
void readValue(const json& section, const char* key, T& target) {
  const auto it = section.find(key);
  if (it == section.end()) {
    return;
  }
  const auto wrongValue = [key] {
    return py::value_error(std::string("invalid calibration JSON: wrong value for \"") + key + "\"");
  };
  // A vector of x, y, z must have exactly three entries.
  if constexpr (IsFixedSize<T>::value) {
    // For a three-element field, both [1, 2] and [1, 2, 3, 4] fail here before get_to is reached.
    // A non-list such as 5 fails as well.
    if (!it->is_array() || it->size() != std::tuple_size_v<T>) {
      throw wrongValue();
    }
  }
  try {
    // A wrong element type, such as a string inside a numeric list, makes nlohmann throw
    // json::exception. That is reported as the same key-naming ValueError.
    it->get_to(target);
  } catch (const json::exception&) {
    throw wrongValue();
  }
}

// Reads only "gains" and "offsets" from the "emg" section. Any other key in that section is
// ignored.
TendrelEmgCalibration emgFromParamsJson(const std::string& text) {
  const json section = calibrationSection(text, "emg");
  TendrelEmgCalibration calibration;
  readValue(section, "gains", calibration.gains);
  readValue(section, "offsets", calibration.offsets);
  return calibration;
}

// The four JSON keys are spelled the same as the Python attribute names bound in bindCalibrations.
TendrelImuCalibration imuFromParamsJson(const std::string& text) {
  const json section = calibrationSection(text, "imu");
  TendrelImuCalibration calibration;
  readValue(section, "accel_scale", calibration.accel_scale);
  readValue(section, "accel_bias_msec2", calibration.accel_bias_msec2);
  readValue(section, "gyro_scale", calibration.gyro_scale);
  readValue(section, "gyro_bias_radsec", calibration.gyro_bias_radsec);
  return calibration;
}

// Each class gets a default constructor plus one attribute per listed member, and the attribute
// names repeat the C++ member names.
void bindSamples(py::module_& m) {
  using namespace velkin::tools::data_provider;

  fields(py::class_<TendrelEmgSample>(m, "TendrelEmgSample", "One EMG reading of all channels"))
      .defaultInit()
      .field<&TendrelEmgSample::wristband_timestamp_ns>("wristband_timestamp_ns")
      .field<&TendrelEmgSample::device_timestamp_ns>("device_timestamp_ns")
      .field<&TendrelEmgSample::channel_values>("channel_values");

  fields(py::class_<TendrelAccelSample>(m, "TendrelAccelSample", "One wrist-band accelerometer sample"))
      .defaultInit()
      .field<&TendrelAccelSample::wristband_timestamp_ns>("wristband_timestamp_ns")
      .field<&TendrelAccelSample::device_timestamp_ns>("device_timestamp_ns")
      .field<&TendrelAccelSample::accel_msec2>("accel_msec2");

  fields(py::class_<TendrelGyroSample>(m, "TendrelGyroSample", "One wrist-band gyroscope sample"))
      .defaultInit()
      .field<&TendrelGyroSample::wristband_timestamp_ns>("wristband_timestamp_ns")
      .field<&TendrelGyroSample::device_timestamp_ns>("device_timestamp_ns")
      .field<&TendrelGyroSample::gyro_radsec>("gyro_radsec");

  // The emg, accel and gyro attributes hold lists of the three sample classes registered just
  // above in this same module.
  fields(py::class_<TendrelBatch>(m, "TendrelBatch", "A batch of wrist-band samples"))
      .defaultInit()
      .field<&TendrelBatch::arrival_timestamp_ns>("arrival_timestamp_ns")
      .field<&TendrelBatch::batch_sequence_number>("batch_sequence_number")
      .field<&TendrelBatch::emg_channel_count>("emg_channel_count")
      .field<&TendrelBatch::emg_bits_per_adc_reading>("emg_bits_per_adc_reading")
      .field<&TendrelBatch::emg>("emg")
      .field<&TendrelBatch::accel>("accel")
      .field<&TendrelBatch::gyro>("gyro");
}

void bindCalibrations(py::module_& m) {
  fields(py::class_<TendrelEmgCalibration>(m, "TendrelEmgCalibration", "Per-channel EMG calibration"))
      .defaultInit()
      .field<&TendrelEmgCalibration::gains>("gains")
      .field<&TendrelEmgCalibration::offsets>("offsets");

  fields(py::class_<TendrelImuCalibration>(m, "TendrelImuCalibration", "Wrist-band IMU calibration"))
      .defaultInit()
      .field<&TendrelImuCalibration::accel_scale>("accel_scale")
      .field<&TendrelImuCalibration::accel_bias_msec2>("accel_bias_msec2")
      .field<&TendrelImuCalibration::gyro_scale>("gyro_scale")
      .field<&TendrelImuCalibration::gyro_bias_radsec>("gyro_bias_radsec");

  // The class method is attached through m.attr, so the class must already exist in m, which the
  // two fields(...) chains above ensure. The cls argument is ignored, so a Python subclass calling
  // from_params_json still gets the base class back.
  defClassMethod(
      m.attr("TendrelEmgCalibration"), "from_params_json",
      [](const py::handle& /*cls*/, const std::string& text) { return emgFromParamsJson(text); },
      py::arg("params_json"), "Reads the \"emg\" section of the band's calibration JSON");
  defClassMethod(
      m.attr("TendrelImuCalibration"), "from_params_json",
      [](const py::handle& /*cls*/, const std::string& text) { return imuFromParamsJson(text); },
      py::arg("params_json"), "Reads the \"imu\" section of the band's calibration JSON");
}

// The configuration holds the raw calibration text alongside the two parsed calibration objects.
void bindConfiguration(py::module_& m) {
  using Config = TendrelBatchConfiguration;
  fields(py::class_<Config>(m, "TendrelBatchConfiguration", "Stream configuration of a wrist band"))
      .defaultInit()
      .field<&Config::stream_id>("stream_id")
      .field<&Config::sensor_model>("sensor_model")
      .field<&Config::device_id>("device_id")
      .field<&Config::emg_calibration_params_json>("emg_calibration_params_json")
      .field<&Config::emg_calibration>("emg_calibration")
      .field<&Config::imu_calibration>("imu_calibration");
}

}  // namespace

// Spreads the classes over two modules: samples, the batch and the configuration go to sensorData,
// and the two calibration classes go to calibration.
void bindTendrel(py::module_& sensorData, py::module_& calibration) {
  bindSamples(sensorData);
  // The configuration's calibration attributes name these classes.
  bindCalibrations(calibration);
  // Runs last, after bindCalibrations has registered the calibration types.
  bindConfiguration(sensorData);
}

}  // namespace velkin::tools::python
