#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "tesri/common/path_caster.h"
#include "tesri/sdk/types.h"

// The queue-size map is a bound class (MessageQueueSizeMap), never a dict:
// every file of the module that sees the map type must include this header.
PYBIND11_MAKE_OPAQUE(tesri::sdk::MessageQueueSizeMap)

// Registration steps of tesri.sdk for its enums, value records and the
// queue-size map; module.cpp calls each at its place in the module's order.
void bindLevel(pybind11::module_& m);
void bindSetLogLevel(pybind11::module_& m);
void bindError(pybind11::module_& m);
void bindCameraId(pybind11::module_& m);
void bindTimeSyncMode(pybind11::module_& m);
void bindConnectionQuality(pybind11::module_& m);
void bindSynchronizationStability(pybind11::module_& m);
void bindTicSyncStatus(pybind11::module_& m);
void bindRecordingState(pybind11::module_& m);
void bindRecordingConfig(pybind11::module_& m);
void bindStreamingState(pybind11::module_& m);
void bindStreamingInterface(pybind11::module_& m);
void bindStreamingSecurityOptions(pybind11::module_& m);
void bindStreamingConfig(pybind11::module_& m);
void bindWifiAuthentication(pybind11::module_& m);
void bindReachabilityStatus(pybind11::module_& m);
void bindWifiHotspotStatus(pybind11::module_& m);
void bindWifiStatus(pybind11::module_& m);
void bindWifiScanResult(pybind11::module_& m);
void bindWifiNetwork(pybind11::module_& m);
void bindDeviceInfo(pybind11::module_& m);
void bindDeviceMode(pybind11::module_& m);
void bindDdsRpcState(pybind11::module_& m);
void bindDdsRpcEnabledStatus(pybind11::module_& m);
void bindDeviceStatus(pybind11::module_& m);
void bindErrorCode(pybind11::module_& m);
void bindDeviceClientConfig(pybind11::module_& m);
void bindStreamingDataType(pybind11::module_& m);
void bindMessageQueueSizeMap(pybind11::module_& m);
void bindStreamingSubscriptionConfig(pybind11::module_& m);
