/*
 * Registers the Python classes for the value records of tesri::sdk, one step per record, each
 * called by module.cpp at its place in the module's order. Every step wraps a py::class_ in a
 * record_fields binder and chains one binding per member, so the class receives its members in the
 * order written. Most steps start from bindRecord, which adds a no-argument constructor. The two
 * Wi-Fi scan records skip it and add a printed __repr__ instead. The members security_options,
 * network and message_queue_size are bound with view; the rest use copy or copyReadOnly.
 */
#include <memory>
#include <sstream>
#include <string>

#include "registration.h"

#include "record_fields/record_fields.h"

namespace py = pybind11;
namespace sdk = tesri::sdk;
using record_fields::fields;

namespace {

// Records made from Python start from zeros, then get the record's defaults,
// so members without a default read as zero, false or the first enum value.
template <typename Record>
record_fields::FieldBinder<py::class_<Record>> bindRecord(py::module_& m, const char* name) {
  // The factory returns a unique_ptr, so pybind11 takes ownership of the new heap record.
  // Returning the binder lets each step chain its member bindings straight after the constructor.
  return fields(py::class_<Record>(m, name)).def(py::init([] { return std::make_unique<Record>(); }));
}

// Renders a record into a string through its operator<<. The two Wi-Fi scan steps use it as
// __repr__, so Python shows the same text the C++ stream writes.
template <typename Record>
std::string printed(const Record& record) {
  std::ostringstream os;
  os << record;
  return os.str();
}

}  // namespace

void bindTicSyncStatus(py::module_& m) {
  using R = sdk::TicSyncStatus;
  // Each chained call binds one member. Its first argument is the Python attribute name, and the
  // member pointer picks the C++ field. The order of the calls is the order in which the members
  // are added to the class.
  bindRecord<R>(m, "TicSyncStatus")
      .copy("server_id", &R::server_id)
      .copy("session_id", &R::session_id)
      .copy("connection_quality", &R::connection_quality)
      .copy("synchronization_stability", &R::synchronization_stability);
}

void bindRecordingConfig(py::module_& m) {
  using R = sdk::RecordingConfig;
  bindRecord<R>(m, "RecordingConfig")
      .copy("profile_name", &R::profile_name)
      .copy("time_sync_mode", &R::time_sync_mode)
      .copy("timecode_trigger", &R::timecode_trigger)
      .copy("rgb_isp_tuning_version", &R::rgb_isp_tuning_version);
}

void bindStreamingSecurityOptions(py::module_& m) {
  using R = sdk::StreamingSecurityOptions;
  bindRecord<R>(m, "StreamingSecurityOptions")
      .copy("use_ephemeral_certs", &R::use_ephemeral_certs)
      .copy("local_certs_root_path", &R::local_certs_root_path);
}

void bindStreamingConfig(py::module_& m) {
  using R = sdk::StreamingConfig;
  // security_options is bound with view, unlike the other members of this record. Its class,
  // StreamingSecurityOptions, is registered by the step that the header lists just before this
  // one.
  bindRecord<R>(m, "StreamingConfig")
      .view("security_options", &R::security_options)
      .copy("topic_prefix", &R::topic_prefix)
      .copy("profile_name", &R::profile_name)
      .copy("streaming_interface", &R::streaming_interface)
      .copy("time_sync_mode", &R::time_sync_mode)
      .copy("timecode_trigger", &R::timecode_trigger)
      .copy("rgb_isp_tuning_version", &R::rgb_isp_tuning_version);
}

void bindWifiHotspotStatus(py::module_& m) {
  using R = sdk::WifiHotspotStatus;
  bindRecord<R>(m, "WifiHotspotStatus")
      .copy("enabled", &R::enabled)
      .copy("ssid", &R::ssid)
      .copy("passphrase", &R::passphrase);
}

void bindWifiStatus(py::module_& m) {
  using R = sdk::WifiStatus;
  bindRecord<R>(m, "WifiStatus")
      .copy("enabled", &R::enabled)
      .view("network", &R::network)
      .copy("reachability", &R::reachability)
      .copy("known_networks", &R::known_networks);
}

void bindWifiScanResult(py::module_& m) {
  using R = sdk::WifiScanResult;
  // Built with fields directly rather than bindRecord, so no constructor is registered here. The
  // only other method added besides the members is __repr__, through printed.
  fields(py::class_<R>(m, "WifiScanResult"))
      .copy("networks", &R::networks)
      .copy("device_mac_address", &R::device_mac_address)
      .def("__repr__", &printed<R>);
}

void bindWifiNetwork(py::module_& m) {
  using R = sdk::WifiNetwork;
  fields(py::class_<R>(m, "WifiNetwork"))
      .copy("ssid", &R::ssid)
      .copy("auth", &R::auth)
      .copy("signal", &R::signal)
      .def("__repr__", &printed<R>);
}

void bindDeviceInfo(py::module_& m) {
  using R = sdk::DeviceInfo;
  // Every member of this record and of the two status records below is bound with copyReadOnly,
  // unlike the earlier records, which use copy and view.
  bindRecord<R>(m, "DeviceInfo")
      .copyReadOnly("board", &R::board)
      .copyReadOnly("bootloader", &R::bootloader)
      .copyReadOnly("brand", &R::brand)
      .copyReadOnly("device", &R::device)
      .copyReadOnly("host", &R::host)
      .copyReadOnly("id", &R::id)
      .copyReadOnly("manufacturer", &R::manufacturer)
      .copyReadOnly("model", &R::model)
      .copyReadOnly("product", &R::product)
      .copyReadOnly("serial", &R::serial)
      .copyReadOnly("time", &R::time)
      .copyReadOnly("type", &R::type)
      .copyReadOnly("user", &R::user);
}

void bindDdsRpcEnabledStatus(py::module_& m) {
  using R = sdk::DdsRpcEnabledStatus;
  bindRecord<R>(m, "DdsRpcEnabledStatus")
      .copyReadOnly("state", &R::state)
      .copyReadOnly("shared_session_id", &R::shared_session_id);
}

void bindDeviceStatus(py::module_& m) {
  using R = sdk::DeviceStatus;
  bindRecord<R>(m, "DeviceStatus")
      .copyReadOnly("battery_level", &R::battery_level)
      .copyReadOnly("charger_connected", &R::charger_connected)
      .copyReadOnly("charging", &R::charging)
      .copyReadOnly("wifi_enabled", &R::wifi_enabled)
      .copyReadOnly("wifi_configured", &R::wifi_configured)
      .copyReadOnly("wifi_connected", &R::wifi_connected)
      .copyReadOnly("wifi_ip_address", &R::wifi_ip_address)
      .copyReadOnly("wifi_device_name", &R::wifi_device_name)
      .copyReadOnly("wifi_ssid", &R::wifi_ssid)
      .copyReadOnly("logged_in", &R::logged_in)
      .copyReadOnly("developer_mode", &R::developer_mode)
      .copyReadOnly("adb_enabled", &R::adb_enabled)
      .copyReadOnly("thermal_mitigation_triggered", &R::thermal_mitigation_triggered)
      .copyReadOnly("skin_temp_celsius", &R::skin_temp_celsius)
      .copyReadOnly("default_recording_profile", &R::default_recording_profile)
      .copyReadOnly("is_recording_allowed", &R::is_recording_allowed)
      .copyReadOnly("device_mode", &R::device_mode);
}

void bindDeviceClientConfig(py::module_& m) {
  using R = sdk::DeviceClientConfig;
  bindRecord<R>(m, "DeviceClientConfig")
      .copy("ip_v4_address", &R::ip_v4_address)
      .copy("device_serial", &R::device_serial)
      .copy("adb_path", &R::adb_path)
      .copy("reconnection_attempts", &R::reconnection_attempts)
      .copy("enable_device_monitoring", &R::enable_device_monitoring);
}

void bindStreamingSubscriptionConfig(py::module_& m) {
  using R = sdk::StreamingSubscriptionConfig;
  // message_queue_size has the map type that registration.h declares opaque, so this attribute is
  // of the bound MessageQueueSizeMap class. The header lists bindMessageQueueSizeMap right before
  // this step.
  bindRecord<R>(m, "StreamingSubscriptionConfig")
      .view("security_options", &R::security_options)
      .copy("subscriber_data_type", &R::subscriber_data_type)
      .view("message_queue_size", &R::message_queue_size)
      .copy("subscriber_name", &R::subscriber_name)
      .copy("subscriber_topic_prefix", &R::subscriber_topic_prefix);
}
