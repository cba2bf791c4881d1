#pragma once

#include <pybind11/pybind11.h>

// One registration function per simulator area; module.cpp calls them in order.
namespace vandra::simctl {
void initGen1(pybind11::module_& m);
void initGen2(pybind11::module_& m);
void initStreams(pybind11::module_& m);
void initTransports(pybind11::module_& m);

// Stops of the module's exit sequence (module.cpp); neither touches Python.
void stopStreams();     // simulated streams started from Python
void stopTransports();  // push streams and WebRTC room devices started from Python
}  // namespace vandra::simctl
