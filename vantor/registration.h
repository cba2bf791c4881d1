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

namespace tesri::vantor {

// The parts of exportDeviceControl, in the order it runs them.
// Configuration records and enums, with the first generation's
// StreamingSecurityOptions class stored right after DeviceClientConfig.
void exportConfigRecords(pybind11::module_& m, const pybind11::object& streamingSecurityOptions);
void exportDevice(pybind11::module_& m);
void exportDeviceTarget(pybind11::module_& m);
void exportDeviceClient(pybind11::module_& m);

}  // namespace tesri::vantor
