#pragma once

#include <pybind11/pybind11.h>

// Registration steps of tesri.sdk whose bodies live outside the type files.
// module.cpp calls every step in the module's fixed registration order.
void bindRecordingManager(pybind11::module_& m);
void bindOssStreamingClientObserverAdaptor(pybind11::module_& m);
void bindStreamingManager(pybind11::module_& m);
void bindWifiManager(pybind11::module_& m);
void bindDevice(pybind11::module_& m);
void bindDeviceClient(pybind11::module_& m);
void bindStreamingClient(pybind11::module_& m);

// Stop of the module's exit sequence (module.cpp): unsubscribes the streaming
// clients Python subscribed that are still alive. Does not touch Python.
void stopLiveStreamingClients();
