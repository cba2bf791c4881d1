// The compiled part of velkin_tools. Each submodule holds the classes that
// one Python module of the package re-exports.

#include <pybind11/pybind11.h>

#include "bindings.h"
#include "main_interpreter_module.h"

namespace py = pybind11;

namespace {

// A submodule whose classes name the package module that re-exports them
// (their `__module__` and type name), so that they print and pickle under
// the names scripts use.
py::module_ exportedAs(py::module_& parent, const char* name, const char* publicName) {
  py::module_ sub = parent.def_submodule(name);
  sub.attr("__name__") = publicName;
  return sub;
}

}  // namespace

VELKIN_MAIN_INTERPRETER_MODULE(_core, "velkin_tools.core._core", m) {
  m.doc() = "Compiled sensor-data classes of velkin_tools";
  using namespace velkin::tools::python;

  py::module_ sophus = exportedAs(m, "sophus", "velkin_tools.core.sophus");
  py::module_ sensorData = exportedAs(m, "sensor_data", "velkin_tools.core.sensor_data");
  py::module_ calibration = exportedAs(m, "calibration", "velkin_tools.core.calibration");
  py::module_ mps = exportedAs(m, "mps", "velkin_tools.core.mps");
  py::module_ handTracking = exportedAs(m, "hand_tracking", "velkin_tools.core.mps.hand_tracking");

  bindSophus(sophus);
  bindSensorData(sensorData);
  bindVioOutput(sensorData);
  bindTendrel(sensorData, calibration);
  bindCalibration(calibration);
  bindMps(mps);
  bindHandTracking(handTracking);
  bindRecordApi(m);
}
