#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "tesri/common/path_caster.h"
#include "tesri/sdk/types.h"

// The queue-size map is a bound class (MessageQueueSizeMap), never a dict:
// every file of the module that sees the map type must include this header.
PYBIND11_MAKE_OPAQUE(tesri::sdk::MessageQueueSizeMap)

// The registration steps of tesri.sdk, one per registered name, in the order
// module.cpp calls them (the module's fixed registration order), each with
// the file that defines it.
void bindLevel(pybind11::module_& m);                     // enums_bindings.cpp
void bindSetLogLevel(pybind11::module_& m);               // enums_bindings.cpp
void bindError(pybind11::module_& m);                     // enums_bindings.cpp
void bindCameraId(pybind11::module_& m);                  // enums_bindings.cpp
void bindTimeSyncMode(pybind11::module_& m);              // enums_bindings.cpp
void bindConnectionQuality(pybind11::module_& m);         // enums_bindings.cpp
void bindSynchronizationStability(pybind11::module_& m);  // enums_bindings.cpp
void bindTicSyncStatus(pybind11::module_& m);             // records.cpp
void bindRecordingState(pybind11::module_& m);            // enums_bindings.cpp
void bindRecordingConfig(pybind11::module_& m);           // records.cpp
void bindRecordingManager(pybind11::module_& m);          // managers_bindings.cpp
void bindStreamingState(pybind11::module_& m);            // enums_bindings.cpp
void bindStreamingInterface(pybind11::module_& m);        // enums_bindings.cpp
void bindStreamingSecurityOptions(pybind11::module_& m);  // records.cpp
void bindStreamingConfig(pybind11::module_& m);           // records.cpp
void bindOssStreamingClientObserverAdaptor(pybind11::module_& m);// streaming_observer.cpp
void bindStreamingManager(pybind11::module_& m);          // managers_bindings.cpp
void bindWifiAuthentication(pybind11::module_& m);        // enums_bindings.cpp
void bindReachabilityStatus(pybind11::module_& m);        // enums_bindings.cpp
void bindWifiHotspotStatus(pybind11::module_& m);         // records.cpp
void bindWifiStatus(pybind11::module_& m);                // records.cpp
void bindWifiScanResult(pybind11::module_& m);            // records.cpp
void bindWifiNetwork(pybind11::module_& m);               // records.cpp
void bindWifiManager(pybind11::module_& m);               // managers_bindings.cpp
void bindDeviceInfo(pybind11::module_& m);                // records.cpp
void bindDeviceMode(pybind11::module_& m);                // enums_bindings.cpp
void bindDdsRpcState(pybind11::module_& m);               // enums_bindings.cpp
void bindDdsRpcEnabledStatus(pybind11::module_& m);       // records.cpp
void bindDeviceStatus(pybind11::module_& m);              // records.cpp
void bindDevice(pybind11::module_& m);                    // device_client_bindings.cpp
void bindErrorCode(pybind11::module_& m);                 // enums_bindings.cpp
void bindDeviceClientConfig(pybind11::module_& m);        // records.cpp
void bindDeviceClient(pybind11::module_& m);              // device_client_bindings.cpp
void bindStreamingDataType(pybind11::module_& m);         // enums_bindings.cpp
void bindMessageQueueSizeMap(pybind11::module_& m);       // queue_size_map.cpp
void bindStreamingSubscriptionConfig(pybind11::module_& m);// records.cpp
void bindStreamingClient(pybind11::module_& m);           // managers_bindings.cpp

// Stop of the module's exit sequence (module.cpp): unsubscribes the streaming
// clients Python subscribed that are still alive (managers_bindings.cpp). Does
// not touch Python.
void stopLiveStreamingClients();
