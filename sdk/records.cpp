#include <memory>
#include <sstream>
#include <string>

#include "types_registration.h"

namespace py = pybind11;
namespace sdk = tesri::sdk;

namespace {

// Value attribute: reads hand out a new Python object (a copy of the member),
// writes convert and replace the member.
template <typename Record, typename Member>
void addField(py::class_<Record>& cls, const char* name, Member Record::*member) {
  cls.def_property(
      name, [member](const Record& record) { return record.*member; },
      [member](Record& record, const Member& value) { record.*member = value; });
}

template <typename Record, typename Member>
void addReadOnlyField(py::class_<Record>& cls, const char* name, Member Record::*member) {
  cls.def_property_readonly(name, [member](const Record& record) { return record.*member; });
}

// View attribute: reads refer to the member inside the record (keeping the
// record alive), writes copy the assigned object into the member.
template <typename Record, typename Member>
void addView(py::class_<Record>& cls, const char* name, Member Record::*member) {
  cls.def_readwrite(name, member);
}

// Records made from Python start from zeros, then get the record's defaults,
// so members without a default read as zero, false or the first enum value.
template <typename Record>
py::class_<Record> bindRecord(py::module_& m, const char* name) {
  py::class_<Record> cls(m, name);
  cls.def(py::init([] { return std::make_unique<Record>(); }));
  return cls;
}

template <typename Record>
std::string printed(const Record& record) {
  std::ostringstream os;
  os << record;
  return os.str();
}

}  // namespace

void bindTicSyncStatus(py::module_& m) {
  using R = sdk::TicSyncStatus;
  auto cls = bindRecord<R>(m, "TicSyncStatus");
  addField(cls, "server_id", &R::server_id);
  addField(cls, "session_id", &R::session_id);
  addField(cls, "connection_quality", &R::connection_quality);
  addField(cls, "synchronization_stability", &R::synchronization_stability);
}

void bindRecordingConfig(py::module_& m) {
  using R = sdk::RecordingConfig;
  auto cls = bindRecord<R>(m, "RecordingConfig");
  addField(cls, "profile_name", &R::profile_name);
  addField(cls, "time_sync_mode", &R::time_sync_mode);
  addField(cls, "timecode_trigger", &R::timecode_trigger);
  addField(cls, "rgb_isp_tuning_version", &R::rgb_isp_tuning_version);
}

void bindStreamingSecurityOptions(py::module_& m) {
  using R = sdk::StreamingSecurityOptions;
  auto cls = bindRecord<R>(m, "StreamingSecurityOptions");
  addField(cls, "use_ephemeral_certs", &R::use_ephemeral_certs);
  addField(cls, "local_certs_root_path", &R::local_certs_root_path);
}

void bindStreamingConfig(py::module_& m) {
  using R = sdk::StreamingConfig;
  auto cls = bindRecord<R>(m, "StreamingConfig");
  addView(cls, "security_options", &R::security_options);
  addField(cls, "topic_prefix", &R::topic_prefix);
  addField(cls, "profile_name", &R::profile_name);
  addField(cls, "streaming_interface", &R::streaming_interface);
  addField(cls, "time_sync_mode", &R::time_sync_mode);
  addField(cls, "timecode_trigger", &R::timecode_trigger);
  addField(cls, "rgb_isp_tuning_version", &R::rgb_isp_tuning_version);
}

void bindWifiHotspotStatus(py::module_& m) {
  using R = sdk::WifiHotspotStatus;
  auto cls = bindRecord<R>(m, "WifiHotspotStatus");
  addField(cls, "enabled", &R::enabled);
  addField(cls, "ssid", &R::ssid);
  addField(cls, "passphrase", &R::passphrase);
}

void bindWifiStatus(py::module_& m) {
  using R = sdk::WifiStatus;
  auto cls = bindRecord<R>(m, "WifiStatus");
  addField(cls, "enabled", &R::enabled);
  addView(cls, "network", &R::network);
  addField(cls, "reachability", &R::reachability);
  addField(cls, "known_networks", &R::known_networks);
}

void bindWifiScanResult(py::module_& m) {
  using R = sdk::WifiScanResult;
  py::class_<R> cls(m, "WifiScanResult");
  addField(cls, "networks", &R::networks);
  addField(cls, "device_mac_address", &R::device_mac_address);
  cls.def("__repr__", &printed<R>);
}

void bindWifiNetwork(py::module_& m) {
  using R = sdk::WifiNetwork;
  py::class_<R> cls(m, "WifiNetwork");
  addField(cls, "ssid", &R::ssid);
  addField(cls, "auth", &R::auth);
  addField(cls, "signal", &R::signal);
  cls.def("__repr__", &printed<R>);
}

void bindDeviceInfo(py::module_& m) {
  using R = sdk::DeviceInfo;
  auto cls = bindRecord<R>(m, "DeviceInfo");
  addReadOnlyField(cls, "board", &R::board);
  addReadOnlyField(cls, "bootloader", &R::bootloader);
  addReadOnlyField(cls, "brand", &R::brand);
  addReadOnlyField(cls, "device", &R::device);
  addReadOnlyField(cls, "host", &R::host);
  addReadOnlyField(cls, "id", &R::id);
  addReadOnlyField(cls, "manufacturer", &R::manufacturer);
  addReadOnlyField(cls, "model", &R::model);
  addReadOnlyField(cls, "product", &R::product);
  addReadOnlyField(cls, "serial", &R::serial);
  addReadOnlyField(cls, "time", &R::time);
  addReadOnlyField(cls, "type", &R::type);
  addReadOnlyField(cls, "user", &R::user);
}

void bindDdsRpcEnabledStatus(py::module_& m) {
  using R = sdk::DdsRpcEnabledStatus;
  auto cls = bindRecord<R>(m, "DdsRpcEnabledStatus");
  addReadOnlyField(cls, "state", &R::state);
  addReadOnlyField(cls, "shared_session_id", &R::shared_session_id);
}

void bindDeviceStatus(py::module_& m) {
  using R = sdk::DeviceStatus;
  auto cls = bindRecord<R>(m, "DeviceStatus");
  addReadOnlyField(cls, "battery_level", &R::battery_level);
  addReadOnlyField(cls, "charger_connected", &R::charger_connected);
  addReadOnlyField(cls, "charging", &R::charging);
  addReadOnlyField(cls, "wifi_enabled", &R::wifi_enabled);
  addReadOnlyField(cls, "wifi_configured", &R::wifi_configured);
  addReadOnlyField(cls, "wifi_connected", &R::wifi_connected);
  addReadOnlyField(cls, "wifi_ip_address", &R::wifi_ip_address);
  addReadOnlyField(cls, "wifi_device_name", &R::wifi_device_name);
  addReadOnlyField(cls, "wifi_ssid", &R::wifi_ssid);
  addReadOnlyField(cls, "logged_in", &R::logged_in);
  addReadOnlyField(cls, "developer_mode", &R::developer_mode);
  addReadOnlyField(cls, "adb_enabled", &R::adb_enabled);
  addReadOnlyField(cls, "thermal_mitigation_triggered", &R::thermal_mitigation_triggered);
  addReadOnlyField(cls, "skin_temp_celsius", &R::skin_temp_celsius);
  addReadOnlyField(cls, "default_recording_profile", &R::default_recording_profile);
  addReadOnlyField(cls, "is_recording_allowed", &R::is_recording_allowed);
  addReadOnlyField(cls, "device_mode", &R::device_mode);
}

void bindDeviceClientConfig(py::module_& m) {
  using R = sdk::DeviceClientConfig;
  auto cls = bindRecord<R>(m, "DeviceClientConfig");
  addField(cls, "ip_v4_address", &R::ip_v4_address);
  addField(cls, "device_serial", &R::device_serial);
  addField(cls, "adb_path", &R::adb_path);
  addField(cls, "reconnection_attempts", &R::reconnection_attempts);
  addField(cls, "enable_device_monitoring", &R::enable_device_monitoring);
}

void bindStreamingSubscriptionConfig(py::module_& m) {
  using R = sdk::StreamingSubscriptionConfig;
  auto cls = bindRecord<R>(m, "StreamingSubscriptionConfig");
  addView(cls, "security_options", &R::security_options);
  addField(cls, "subscriber_data_type", &R::subscriber_data_type);
  addView(cls, "message_queue_size", &R::message_queue_size);
  addField(cls, "subscriber_name", &R::subscriber_name);
  addField(cls, "subscriber_topic_prefix", &R::subscriber_topic_prefix);
}
