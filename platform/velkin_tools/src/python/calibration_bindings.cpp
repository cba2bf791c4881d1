// Device calibration: the records of every sensor, read from JSON.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/eigen.h>
#include <pybind11/stl.h>

#include <velkin/tools/calibration/device_calibration.h>
#include <velkin/tools/calibration/device_calibration_json.h>
#include <record_fields/record_fields.h>

#include "bindings.h"

namespace py = pybind11;
using record_fields::fields;

namespace velkin::tools::python {
namespace {

using namespace velkin::tools::calibration;

// Only std::invalid_argument from fromJson becomes a Python ValueError carrying the same message.
// Any other exception passes on to pybind11's default translation.
DeviceCalibration deviceCalibrationFromJsonString(const std::string& text) {
  try {
    return fromJson(text);
  } catch (const std::invalid_argument& error) {
    throw py::value_error(error.what());
  }
}

// Collects labels in vector order, keeping duplicates. An empty vector gives an empty Python list.
template <typename Record>
std::vector<std::string> labelsOf(const std::vector<Record>& records) {
  std::vector<std::string> labels;
  labels.reserve(records.size());
  for (const Record& record : records) {
    labels.push_back(record.label);
  }
  return labels;
}

// A linear scan that returns a copy of the first record whose label matches exactly. If labels
// repeat, later records cannot be reached through this lookup. No match gives nullopt, which
// Python sees as None.
template <typename Record>
std::optional<Record> findByLabel(const std::vector<Record>& records, const std::string& label) {
  for (const Record& record : records) {
    if (record.label == label) {
      return record;
    }
  }
  return std::nullopt;
}

// Each sensor class gets a no-argument constructor plus one attribute per listed member, under the
// name given. These are registered before DeviceCalibration, whose list attributes hold them.
void bindSensorCalibrations(py::module_& m) {
  fields(py::class_<CameraCalibration>(m, "CameraCalibration", "Calibration of one camera"))
      .defaultInit()
      .field<&CameraCalibration::label>("label")
      .field<&CameraCalibration::model>("model")
      .field<&CameraCalibration::params>("params")
      .field<&CameraCalibration::image_width>("image_width")
      .field<&CameraCalibration::image_height>("image_height")
      .field<&CameraCalibration::readout_time_sec>("readout_time_sec")
      .field<&CameraCalibration::time_offset_sec>("time_offset_sec")
      .field<&CameraCalibration::T_device_sensor>("T_device_sensor");

  // For example, with rectification [[2,0,0],[0,1,0],[0,0,1]], bias (0,0,1) and true value
  // (1,0,0), measured is (2,0,1). Identity rectification with zero bias leaves values unchanged.
  fields(py::class_<LinearRectification>(m, "LinearRectification",
                                  "measured = rectification @ true + bias"))
      .defaultInit()
      .field<&LinearRectification::rectification>("rectification")
      .field<&LinearRectification::bias>("bias");

  fields(py::class_<ImuCalibration>(m, "ImuCalibration", "Calibration of one IMU"))
      .defaultInit()
      .field<&ImuCalibration::label>("label")
      .field<&ImuCalibration::accel>("accel")
      .field<&ImuCalibration::gyro>("gyro")
      .field<&ImuCalibration::T_device_sensor>("T_device_sensor");

  fields(py::class_<MagnetometerCalibration>(m, "MagnetometerCalibration", "Calibration of a magnetometer"))
      .defaultInit()
      .field<&MagnetometerCalibration::label>("label")
      .field<&MagnetometerCalibration::field>("field");

  fields(py::class_<BarometerCalibration>(m, "BarometerCalibration", "Calibration of a barometer"))
      .defaultInit()
      .field<&BarometerCalibration::label>("label")
      .field<&BarometerCalibration::slope>("slope")
      .field<&BarometerCalibration::offset_pa>("offset_pa");

  fields(py::class_<MicrophoneCalibration>(m, "MicrophoneCalibration", "Calibration of a microphone"))
      .defaultInit()
      .field<&MicrophoneCalibration::label>("label")
      .field<&MicrophoneCalibration::sensitivity_1k_dbv>("sensitivity_1k_dbv");
}

// Label lists exist for all five sensor kinds, but lookup by label exists only for cameras and
// IMUs.
void bindDeviceCalibration(py::module_& m) {
  fields(py::class_<DeviceCalibration>(m, "DeviceCalibration", "Calibration of every sensor of a device"))
      .defaultInit()
      .field<&DeviceCalibration::device_subtype>("device_subtype")
      .field<&DeviceCalibration::cameras>("cameras")
      .field<&DeviceCalibration::imus>("imus")
      .field<&DeviceCalibration::magnetometers>("magnetometers")
      .field<&DeviceCalibration::barometers>("barometers")
      .field<&DeviceCalibration::microphones>("microphones")
      .def("get_camera_labels", [](const DeviceCalibration& c) { return labelsOf(c.cameras); })
      .def("get_imu_labels", [](const DeviceCalibration& c) { return labelsOf(c.imus); })
      .def("get_magnetometer_labels",
           [](const DeviceCalibration& c) { return labelsOf(c.magnetometers); })
      .def("get_barometer_labels", [](const DeviceCalibration& c) { return labelsOf(c.barometers); })
      .def("get_microphone_labels",
           [](const DeviceCalibration& c) { return labelsOf(c.microphones); })
      .def("get_camera_calib",
           [](const DeviceCalibration& c, const std::string& label) {
             // The returned record is a copy, so changing it in Python leaves the
             // DeviceCalibration's cameras list untouched.
             return findByLabel(c.cameras, label);
           },
           py::arg("label"), "The camera's calibration, or None for an unknown label")
      .def("get_imu_calib",
           [](const DeviceCalibration& c, const std::string& label) {
             return findByLabel(c.imus, label);
           },
           py::arg("label"), "The IMU's calibration, or None for an unknown label");

  // This is a module-level function, and its keyword argument is named json. A malformed string
  // raises ValueError, never returns None.
  m.def("device_calibration_from_json_string", &deviceCalibrationFromJsonString, py::arg("json"),
        "Reads a device calibration from its JSON text; raises ValueError for text that is "
        "not a calibration");
}

}  // namespace

// Sensor classes first, so that DeviceCalibration's attribute types name already-registered Python
// classes.
void bindCalibration(py::module_& m) {
  bindSensorCalibrations(m);
  bindDeviceCalibration(m);
}

}  // namespace velkin::tools::python
