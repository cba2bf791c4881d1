#pragma once

// Registration functions of the compiled part, one per Python module that
// re-exports its classes. `module.cpp` calls them in this order, since later
// classes name earlier ones in their attribute types.

#include <pybind11/pybind11.h>

namespace velkin::tools::python {

void bindSophus(pybind11::module_& m);
void bindSensorData(pybind11::module_& m);
void bindVioOutput(pybind11::module_& m);
void bindTendrel(pybind11::module_& sensorData, pybind11::module_& calibration);
void bindCalibration(pybind11::module_& m);
void bindMps(pybind11::module_& m);
void bindHandTracking(pybind11::module_& m);
// Last: publishes the record interface over the classes bound above.
void bindRecordApi(pybind11::module_& m);

}  // namespace velkin::tools::python
