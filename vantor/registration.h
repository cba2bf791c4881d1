#pragma once

#include <pybind11/pybind11.h>

// Registration functions of tesri.vantor, called by the module body in this order.
void exportMessageTypes(pybind11::module_& m);
void exportDeviceControl(pybind11::module_& m);
void exportStreamDataInterface(pybind11::module_& m);
void exportHttpServer(pybind11::module_& m);
void exportWebRtcClient(pybind11::module_& m);
void exportMessageConverter(pybind11::module_& m);
void exportReplay(pybind11::module_& m);

// Stops of the module's exit sequence (the order is set in module.cpp). Each
// stops the library objects of its kind that Python still holds; none touches
// Python.
void stopLiveHttpServers();
void stopLiveReplays();
void stopLiveWebRtcClients();
