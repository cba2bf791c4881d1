#pragma once

// Internal steps of exportDeviceControl, in the order it runs them.

#include <pybind11/pybind11.h>

namespace zendel::sdk {
class IDeviceClient;
}

namespace tesri::vantor {

// Configuration records and enums, with the first generation's
// StreamingSecurityOptions class stored right after DeviceClientConfig.
void registerConfigRecords(pybind11::module_& m, const pybind11::object& streamingSecurityOptions);
void registerDevice(pybind11::module_& m);
void registerDeviceTarget(pybind11::module_& m);
void registerDeviceClient(pybind11::module_& m);

// Body of DeviceClient.set_observer.
void attachDeviceClientObserver(zendel::sdk::IDeviceClient& client, const pybind11::object& observer);

}  // namespace tesri::vantor
