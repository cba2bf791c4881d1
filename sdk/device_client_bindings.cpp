/*
 * Exposes the SDK's Device and DeviceClient to Python as classes held by std::shared_ptr. Fallible
 * getters and calls go through throwOnError, which also hands returned library objects to Python
 * through lockReleasingOwner. Where no throwOnError wrapper applies (the constructor and
 * active_connections), the code wraps the objects in lockReleasingOwner itself. A DeviceClient is
 * the entry point, and Device objects reach Python through its active_connections property.
 */
#include <memory>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "registration.h"
#include "tesri/common/python_holders.h"
#include "tesri/common/throw_on_error.h"
#include "tesri/sdk/device.h"

namespace py = pybind11;

using tesri::common::throwOnError;

// Python holds library objects through tesri::common::lockReleasingOwner
// (throwOnError hands them over that way): they are destroyed with the
// interpreter lock released, since their destructors may join library
// threads that wait for the lock.

void bindDevice(py::module_& m) {
  using tesri::sdk::Device;
  // Device gets no Python constructor, so Python only ever sees instances handed out by the SDK,
  // such as those from DeviceClient.active_connections.
  py::class_<Device, std::shared_ptr<Device>>(m, "Device")
      .def_property_readonly("recording_manager", throwOnError(&Device::recordingManager))
      .def_property_readonly("streaming_manager", throwOnError(&Device::streamingManager))
      .def_property_readonly("info", throwOnError(&Device::info))
      .def_property_readonly("status", throwOnError(&Device::status))
      .def_property_readonly("factory_calibration_json", throwOnError(&Device::factoryCalibrationJson))
      .def_property_readonly("wifi_manager", throwOnError(&Device::wifiManager))
      .def("set_dds_rpc_enabled", throwOnError(&Device::setDdsRpcEnabled))
      .def("dds_rpc_new_session_id", throwOnError(&Device::ddsRpcNewSessionId))
      .def_property_readonly("dds_rpc_enabled_status", throwOnError(&Device::ddsRpcEnabledStatus));
}

void bindDeviceClient(py::module_& m) {
  using tesri::sdk::DeviceClient;
  // disconnect, is_connected and set_client_config are bound directly, so they pass no result
  // through throwOnError.
  py::class_<DeviceClient, std::shared_ptr<DeviceClient>>(m, "DeviceClient")
      .def(py::init([] { return tesri::common::lockReleasingOwner(DeviceClient::create()); }))
      .def("authenticate", throwOnError(&DeviceClient::authenticate))
      .def("connect", throwOnError(&DeviceClient::connect))
      .def("disconnect", &DeviceClient::disconnect)
      .def("is_connected", &DeviceClient::isConnected)
      .def("set_client_config", &DeviceClient::setClientConfig)
      .def_property_readonly("usb_devices", throwOnError(&DeviceClient::usbDevices))
      .def_property_readonly("active_connections", [](DeviceClient& self) {
        // activeConnections returns plain shared owners, so the list is copied first and then each
        // entry is rewrapped in place.
        std::vector<std::shared_ptr<tesri::sdk::Device>> devices = self.activeConnections();
        // Each device is rewrapped so that, once Python drops the last reference, its destructor
        // runs with the interpreter lock released, as the comment above requires.
        for (auto& device : devices) device = tesri::common::lockReleasingOwner(std::move(device));
        return devices;
      });
}
