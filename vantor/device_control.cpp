// Second-generation device control: Device, DeviceTarget and DeviceClient.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "client_observer.h"
#include "registration.h"
#include "tesri/common/collectable.h"
#include "tesri/common/path_caster.h"
#include "tesri/common/python_holders.h"
#include "tesri/common/throw_on_error.h"
#include "zendel/sdk/device.h"
#include "zendel/sdk/device_client.h"

namespace py = pybind11;
namespace zsdk = zendel::sdk;
using tesri::common::throwOnError;

namespace tesri::vantor {

namespace {

// A download's output path crosses as a path, so that one holding a NUL is
// refused with ValueError like every other path argument.
auto downloadTo(zsdk::Result<void> (zsdk::IDevice::*member)(const std::string&)) {
  // throwOnError wraps the member pointer once, when the binding is built; the lambda then only
  // converts the path to its native string. With the default empty output_path, the call receives
  // an empty string.
  return [call = throwOnError(member)](zsdk::IDevice& self, const std::filesystem::path& outputPath) {
    call(self, outputPath.native());
  };
}

// The uuid stays a plain string, and only the second argument crosses as a path.
// download_all_thumbnails also binds this form, with its path argument named output_dir.
auto downloadTo(zsdk::Result<void> (zsdk::IDevice::*member)(const std::string&, const std::string&)) {
  return [call = throwOnError(member)](zsdk::IDevice& self, const std::string& uuid,
                                       const std::filesystem::path& outputPath) { call(self, uuid, outputPath.native()); };
}

}  // namespace

void exportDevice(py::module_& m) {
  using D = zsdk::IDevice;
  // Device has no py::init, so Python cannot construct one directly. install_streaming_certs is
  // registered twice, with the static_casts picking the no-argument and the certificate overloads;
  // pybind11 tries them in registration order, so a call with a StreamingCertsPem reaches the
  // second. Members bound without throwOnError, such as set_streaming_config and ntp_sync, return
  // whatever their C++ result converts to.
  py::class_<D, std::shared_ptr<D>>(m, "Device")
      .def("connection_id", &D::connectionId)
      .def("status", throwOnError(&D::status))
      .def("serial", throwOnError(&D::serial))
      .def("start_streaming", throwOnError(&D::startStreaming), py::arg("record") = false)
      .def("stop_streaming", throwOnError(&D::stopStreaming))
      .def("install_streaming_certs", throwOnError(static_cast<zsdk::Result<void> (D::*)()>(&D::installStreamingCerts)))
      .def("install_streaming_certs",
           throwOnError(static_cast<zsdk::Result<void> (D::*)(const zsdk::StreamingCertsPem&)>(&D::installStreamingCerts)),
           py::arg("streaming_certificates"))
      .def("uninstall_streaming_certs", throwOnError(&D::uninstallStreamingCerts))
      .def("set_streaming_config", &D::setStreamingConfig, py::arg("streaming_config"))
      .def("set_webrtc_streaming_config", &D::setWebRtcStreamingConfig, py::arg("streaming_config"))
      .def("set_ntp_sync", &D::setNtpSync, py::arg("enabled"))
      .def("ntp_sync", &D::ntpSync)
      .def("render_tts", throwOnError(&D::renderTts), py::arg("text"))
      .def("stop_tts", throwOnError(&D::stopTts))
      .def("device_profiles", throwOnError(&D::deviceProfiles))
      .def("set_recording_config", &D::setRecordingConfig, py::arg("recording_config"))
      .def("start_recording", throwOnError(&D::startRecording))
      .def("stop_recording", throwOnError(&D::stopRecording))
      .def("list_recordings", throwOnError(&D::listRecordings))
      .def("is_recording", throwOnError(&D::isRecording))
      .def("get_recording_state", throwOnError(&D::getRecordingState))
      .def("is_streaming", throwOnError(&D::isStreaming))
      .def("get_streaming_info", throwOnError(&D::getStreamingInfo))
      .def("get_device_session_state", throwOnError(&D::getDeviceSessionState))
      .def("get_data_quality_stats", throwOnError(&D::getDataQualityStats))
      .def("recording_info", throwOnError(&D::recordingInfo), py::arg("uuid"))
      .def("delete_recording", throwOnError(&D::deleteRecording), py::arg("uuid"))
      .def("download_recording", downloadTo(&D::downloadRecording), py::arg("uuid"),
           py::arg("output_path") = std::string())
      .def("download_all_recordings", downloadTo(&D::downloadAllRecordings), py::arg("output_path") = std::string())
      .def("delete_all_recordings", throwOnError(&D::deleteAllRecordings))
      .def("download_thumbnail", downloadTo(&D::downloadThumbnail), py::arg("uuid"),
           py::arg("output_path") = std::string())
      .def("download_all_thumbnails", downloadTo(&D::downloadAllThumbnails), py::arg("uuid"),
           py::arg("output_dir") = std::string())
      .def("set_file_conflict_action", &D::setFileConflictAction, py::arg("action"));
}

void exportDeviceTarget(py::module_& m) {
  // Both keyword arguments default to empty strings, so DeviceTarget(serial=...) leaves ip empty,
  // and DeviceTarget() matches the no-argument constructor registered first.
  py::class_<zsdk::DeviceTarget>(m, "DeviceTarget")
      .def(py::init<>())
      .def(py::init([](std::string ip, std::string serial) {
             zsdk::DeviceTarget target{};
             target.ip = std::move(ip);
             target.serial = std::move(serial);
             return target;
           }),
           py::arg("ip") = std::string(), py::arg("serial") = std::string())
      .def_readwrite("ip", &zsdk::DeviceTarget::ip)
      .def_readwrite("serial", &zsdk::DeviceTarget::serial)
      .def("empty", &zsdk::DeviceTarget::empty);
}

void exportDeviceClient(py::module_& m) {
  using C = zsdk::IDeviceClient;
  // authenticate and connect default to an empty DeviceTarget, which pybind11 converts to Python
  // when the methods are defined, so DeviceTarget must be registered before this class.
  // set_observer passes the client and the observer object to attachDeviceClientObserver.
  py::class_<C, std::shared_ptr<C>>(m, "DeviceClient", tesri::common::collectableOwner<C>())
      .def(py::init([] { return tesri::common::lockReleasingOwner(C::create(), tesri::common::Owners::Python); }))
      .def("authenticate", throwOnError(&C::authenticate), py::arg("target") = zsdk::DeviceTarget{})
      .def("connect", throwOnError(&C::connect), py::arg("target") = zsdk::DeviceTarget{})
      .def("is_connected", &C::isConnected, py::arg("device"))
      .def("usb_network_devices", throwOnError(&C::usbNetworkDevices))
      .def("usb_devices", throwOnError(&C::usbDevices))
      .def("active_connections", &C::activeConnections)
      .def("disconnect", &C::disconnect, py::arg("device"))
      .def("disconnect_all", &C::disconnectAll)
      .def("set_recording_manager_tls", &C::setRecordingManagerTls, py::arg("enable_tls"))
      .def("set_client_config", &C::setClientConfig, py::arg("config"))
      .def("set_observer", &attachDeviceClientObserver, py::arg("observer"));
}

}  // namespace tesri::vantor

void exportDeviceControl(py::module_& m) {
  // The class object is imported from tesri.sdk at module initialization, so that module must be
  // importable first; if the import fails, it raises and aborts this registration.
  py::object streamingSecurityOptions = py::module_::import("tesri.sdk").attr("StreamingSecurityOptions");
  // exportDeviceTarget runs before exportDeviceClient, because that function's default arguments
  // are DeviceTarget values that need the registered class.
  tesri::vantor::exportConfigRecords(m, streamingSecurityOptions);
  tesri::vantor::exportDevice(m);
  tesri::vantor::exportDeviceTarget(m);
  tesri::vantor::exportDeviceClient(m);
}
