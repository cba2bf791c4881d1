#pragma once

// Delivery of device-client events to a Python observer object.

#include <pybind11/pybind11.h>

#include <memory>

namespace zendel::sdk {
class IDeviceClient;
}

namespace tesri::vantor {

// Body of DeviceClient.set_observer.
void attachDeviceClientObserver(const std::shared_ptr<zendel::sdk::IDeviceClient>& client,
                                const pybind11::object& observer);

}  // namespace tesri::vantor
