// Configuration records and enums of second-generation devices.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "detached_views.h"
#include "device_control_parts.h"
#include "tesri/common/path_caster.h"
#include "zendel/sdk/config_records.h"
#include "zendel/sdk/recording_info.h"

namespace py = pybind11;
namespace zsdk = zendel::sdk;
namespace streaming = zendel::streaming;

namespace tesri::vantor {

namespace {

// Assigning an empty optional over a filled one destroys the held record, so any Python view read
// from it is detached first and takes the record over. When both are filled, std::optional assigns
// into the existing object at the same address, so views stay attached and show the new value.
// Example: v = cfg.time_domain_mapping_config, then cfg.time_domain_mapping_config = None, leaves
// v a standalone record with its old fields.
template <typename Value>
void assignOptional(std::optional<Value>& target, std::optional<Value> value) {
  // Detaching must run before the assignment, while *target still exists: detachView moves the
  // record out into the view, and the assignment below then destroys only the moved-from shell.
  if (target && !value) detachView(*target);
  target = std::move(value);
}

// Whole-record assignments that may empty the endpoint's optional `auth`.
void assignRecord(streaming::Endpoint& target, streaming::Endpoint value) {
  if (target.auth && !value.auth) detachView(*target.auth);
  target = std::move(value);
}

// The nested endpoint is a plain member, so whole-record assignment keeps it at the same address
// and its views stay valid; only its optional auth can disappear.
void assignRecord(streaming::HttpStreamerConfig& target, streaming::HttpStreamerConfig value) {
  if (target.endpoint.auth && !value.endpoint.auth) detachView(*target.endpoint.auth);
  target = std::move(value);
}

// Record member: reading gives a view into the owner, writing copies.
template <typename Class, typename Owner, typename Value>
void defRecord(Class& cls, const char* name, Value Owner::*member) {
  // The getter's reference is returned with reference_internal, so the view keeps the owning
  // Python object alive for as long as the view exists. The setter receives its own Value and
  // moves it in through assignRecord.
  cls.def_property(
      name, [member](const Owner& owner) -> const Value& { return owner.*member; },
      [member](Owner& owner, Value value) { assignRecord(owner.*member, std::move(value)); },
      py::return_value_policy::reference_internal);
}

// Optional record member: None when empty, otherwise a view into the owner.
template <typename Class, typename Owner, typename Value>
void defOptionalRecord(Class& cls, const char* name, std::optional<Value> Owner::*member) {
  // The getter takes the Python object rather than Owner& because py::cast needs it as the parent
  // that the reference_internal view keeps alive. The setter's std::optional parameter accepts
  // None through the pybind11/stl.h caster, and None empties the member via assignOptional.
  cls.def_property(
      name,
      [member](py::object self) -> py::object {
        auto& value = self.cast<Owner&>().*member;
        if (!value) return py::none();
        // This pointer into the optional is valid only while the optional stays filled;
        // assignOptional detaches the view before the optional can be emptied.
        return py::cast(&*value, py::return_value_policy::reference_internal, self);
      },
      [member](Owner& owner, std::optional<Value> value) { assignOptional(owner.*member, std::move(value)); });
}

// Python objects that currently view elements of `items`.
template <typename Value>
std::vector<py::handle> liveElementViews(std::vector<Value>& items) {
  std::vector<py::handle> views;
  // With no registered Python type for Value, no wrapper for an element can exist, so the result
  // stays empty.
  const py::detail::type_info* const type = py::detail::get_type_info(typeid(Value));
  if (type == nullptr) return views;
  for (auto& item : items) {
    // get_object_handle finds a Python instance already registered at this element's address. The
    // handles are borrowed and are used only inside replaceList.
    if (const py::handle view = py::detail::get_object_handle(&item, type)) views.push_back(view);
  }
  return views;
}

// Replaces a stored list. Views of the old elements, if any, keep the old
// elements alive (moving a vector keeps its elements where they are), so a
// view read before the assignment never points into freed memory; it no
// longer reaches the owner.
template <typename Value>
void replaceList(std::vector<Value>& stored, std::vector<Value> items) {
  // Views are collected before anything moves, because the lookup goes by each element's current
  // address. With no views, the final assignment simply destroys the old elements.
  const std::vector<py::handle> views = liveElementViews(stored);
  if (!views.empty()) {
    // The vector stays in a unique_ptr until the capsule exists, so an exception while building
    // the capsule still frees it; release hands ownership to the capsule only afterwards.
    auto retired = std::make_unique<std::vector<Value>>(std::move(stored));
    const py::capsule keeper(retired.get(), [](void* elements) { delete static_cast<std::vector<Value>*>(elements); });
    retired.release();
    // keep_alive_impl(view, keeper) keeps the capsule alive as long as each view lives, so the old
    // elements are deleted only when their last view goes. Example: cfg holds three STUN servers
    // and Python keeps s = cfg.stun_servers[1], then assigns a list of two; s still reads the old
    // second server, and editing it no longer changes cfg.
    for (const py::handle& view : views) py::detail::keep_alive_impl(view, keeper);
  }
  // After the move, stored is valid but unspecified, and this assignment gives it the new items.
  stored = std::move(items);
}

// List member: a new Python list of views on each read; writing copies.
template <typename Class, typename Owner, typename Value>
void defRecordList(Class& cls, const char* name, std::vector<Value> Owner::*member) {
  // Each read builds a fresh Python list, so append or remove changes only that list and not the
  // record. Editing an element changes the stored element through its view, and only assigning the
  // attribute replaces the stored vector. Every element view uses self as its parent, so it keeps
  // the record alive.
  cls.def_property(
      name,
      [member](py::object self) {
        auto& items = self.cast<Owner&>().*member;
        py::list result;
        for (auto& item : items) result.append(py::cast(&item, py::return_value_policy::reference_internal, self));
        return result;
      },
      [member](Owner& owner, std::vector<Value> items) { replaceList(owner.*member, std::move(items)); });
}

void registerEnums(py::module_& m) {
  py::enum_<zsdk::ConnectionState>(m, "ConnectionState")
      .value("CONNECTED", zsdk::ConnectionState::CONNECTED)
      .value("DISCONNECTED", zsdk::ConnectionState::DISCONNECTED);
  py::enum_<zsdk::TimeDomainMappingMode>(m, "TimeDomainMappingMode")
      .value("BROADCASTER", zsdk::TimeDomainMappingMode::BROADCASTER)
      .value("RECEIVER", zsdk::TimeDomainMappingMode::RECEIVER);
}

void registerTimeDomainMapping(py::module_& m) {
  py::class_<zsdk::TimeDomainMappingConfig>(m, "TimeDomainMappingConfig")
      .def(py::init<>())
      .def_readwrite("mode", &zsdk::TimeDomainMappingConfig::mode)
      .def_readwrite("channel_number", &zsdk::TimeDomainMappingConfig::channel_number)
      .def_readwrite("broadcaster_id", &zsdk::TimeDomainMappingConfig::broadcaster_id)
      .def_readwrite("rate_hz", &zsdk::TimeDomainMappingConfig::rate_hz)
      .def_readwrite("cross_device_camera_sync", &zsdk::TimeDomainMappingConfig::cross_device_camera_sync)
      .def_readwrite("cross_device_camera_sync_offset_us",
                     &zsdk::TimeDomainMappingConfig::cross_device_camera_sync_offset_us);
}

void registerProtocolEnums(py::module_& m) {
  py::enum_<zendel_proto::StreamingInterface>(m, "StreamingInterface")
      .value("WIFI_STA", zendel_proto::WIFI_STA)
      .value("USB_RNDIS", zendel_proto::USB_RNDIS)
      .value("USB_NCM", zendel_proto::USB_NCM)
      .value("WIFI_SAP", zendel_proto::WIFI_SAP)
      .value("WIFI_PROXY", zendel_proto::WIFI_PROXY)
      .value("WIFI_ANY", zendel_proto::WIFI_ANY);
  py::enum_<zsdk::ProfileType>(m, "ProfileType")
      .value("UNDEFINED", zsdk::ProfileType::UNDEFINED)
      .value("RECORDING", zsdk::ProfileType::RECORDING)
      .value("STREAMING", zsdk::ProfileType::STREAMING);
  py::enum_<zendel_proto::RecordingType>(m, "RecordingType")
      .value("RECORDING_TYPE_REAL", zendel_proto::RECORDING_TYPE_REAL)
      .value("RECORDING_TYPE_TEST", zendel_proto::RECORDING_TYPE_TEST)
      .value("RECORDING_TYPE_PROTOTYPE", zendel_proto::RECORDING_TYPE_PROTOTYPE);
  py::enum_<zsdk::FileConflictAction>(m, "FileConflictAction")
      .value("UNDEFINED", zsdk::FileConflictAction::UNDEFINED)
      .value("KEEP_BOTH", zsdk::FileConflictAction::KEEP_BOTH)
      .value("REPLACE", zsdk::FileConflictAction::REPLACE)
      .value("STOP", zsdk::FileConflictAction::STOP);
}

// Python construction starts from the default streaming URL, with certificate verification off and
// an empty identitySource, rather than from the value-initialized record. identitySource has no
// Python attribute, so Python-made endpoints keep this value.
streaming::Endpoint makeDefaultEndpoint() {
  streaming::Endpoint endpoint{};
  endpoint.url = streaming::defaultStreamingUrl();
  endpoint.verify_server_certificates = false;
  endpoint.identitySource = std::filesystem::path();
  return endpoint;
}

// Returns shared_ptr to match the class's holder type. The advanced endpoint gets the same
// verification and identitySource defaults as makeDefaultEndpoint, but its url keeps the record's
// own default.
std::shared_ptr<zsdk::HttpStreamingConfig> makeDefaultHttpStreamingConfig() {
  auto config = std::make_shared<zsdk::HttpStreamingConfig>();
  config->advanced_config.endpoint.verify_server_certificates = false;
  config->advanced_config.endpoint.identitySource = std::filesystem::path();
  return config;
}

void registerStreamingRecords(py::module_& m) {
  py::class_<streaming::SslAuthentication>(m, "SslAuthentication")
      .def(py::init<>())
      .def_readwrite("certificate", &streaming::SslAuthentication::certificate)
      .def_readwrite("private_key", &streaming::SslAuthentication::private_key)
      .def_readwrite("key_password", &streaming::SslAuthentication::key_password);

  // Kept as a named class object so that the optional member can be added after the plain
  // attributes.
  py::class_<streaming::Endpoint> endpoint(m, "Endpoint");
  endpoint.def(py::init(&makeDefaultEndpoint))
      .def_readwrite("url", &streaming::Endpoint::url)
      .def_readwrite("verify_server_certificates", &streaming::Endpoint::verify_server_certificates);
  // Reads None or a view of the stored SslAuthentication; writing None detaches any view read
  // earlier.
  defOptionalRecord(endpoint, "auth", &streaming::Endpoint::auth);

  py::class_<streaming::HttpStreamerConfig> streamer(m, "HttpStreamerConfig");
  streamer.def(py::init<>());
  // Assigning a whole Endpoint here goes through the Endpoint overload of assignRecord.
  defRecord(streamer, "endpoint", &streaming::HttpStreamerConfig::endpoint);

  py::class_<zsdk::HttpStreamingConfig, std::shared_ptr<zsdk::HttpStreamingConfig>> http(m, "HttpStreamingConfig");
  http.def(py::init(&makeDefaultHttpStreamingConfig))
      .def_readwrite("profile_name", &zsdk::HttpStreamingConfig::profile_name)
      .def_readwrite("profile_json", &zsdk::HttpStreamingConfig::profile_json)
      .def_readwrite("streaming_cert_name", &zsdk::HttpStreamingConfig::streaming_cert_name)
      .def_readwrite("streaming_interface", &zsdk::HttpStreamingConfig::streaming_interface)
      // zendel::sdk::StreamingSecurityOptions has no Python class: reading and
      // writing raise TypeError, and the record keeps its defaults.
      .def_readwrite("security_options", &zsdk::HttpStreamingConfig::security_options);
  // Uses the HttpStreamerConfig overload, which detaches views of the nested endpoint's auth when
  // the new value has none.
  defRecord(http, "advanced_config", &zsdk::HttpStreamingConfig::advanced_config);
  http.def_readwrite("batch_period_ms", &zsdk::HttpStreamingConfig::batch_period_ms)
      .def_readwrite("keep_streaming_on_disconnection", &zsdk::HttpStreamingConfig::keep_streaming_on_disconnection);
  defOptionalRecord(http, "time_domain_mapping_config", &zsdk::HttpStreamingConfig::time_domain_mapping_config);
}

void registerWebRtcRecords(py::module_& m) {
  py::class_<zsdk::WebRtcStunServer>(m, "WebRtcStunServer")
      .def(py::init<>())
      .def(py::init([](std::string url) {
             zsdk::WebRtcStunServer server{};
             server.url = std::move(url);
             return server;
           }),
           py::arg("url"))
      .def_readwrite("url", &zsdk::WebRtcStunServer::url);

  py::class_<zsdk::WebRtcTurnServer>(m, "WebRtcTurnServer")
      .def(py::init<>())
      .def(py::init([](std::string url, std::string username, std::string credential) {
             zsdk::WebRtcTurnServer server{};
             server.url = std::move(url);
             server.username = std::move(username);
             server.credential = std::move(credential);
             return server;
           }),
           py::arg("url"), py::arg("username") = std::string(), py::arg("credential") = std::string())
      .def_readwrite("url", &zsdk::WebRtcTurnServer::url)
      .def_readwrite("username", &zsdk::WebRtcTurnServer::username)
      .def_readwrite("credential", &zsdk::WebRtcTurnServer::credential);

  using Config = zsdk::WebRtcStreamingConfig;
  py::class_<Config, std::shared_ptr<Config>> cls(m, "WebRtcStreamingConfig");
  cls.def(py::init<>())
      .def_readwrite("profile_name", &Config::profile_name)
      .def_readwrite("profile_json", &Config::profile_json)
      .def_readwrite("streaming_interface", &Config::streaming_interface)
      .def_readwrite("signaling_url", &Config::signaling_url)
      .def_readwrite("auth_token", &Config::auth_token)
      .def_readwrite("room", &Config::room)
      .def_readwrite("room_password", &Config::room_password);
  // Both server lists read as fresh lists of views and are replaced through replaceList.
  defRecordList(cls, "stun_servers", &Config::stun_servers);
  defRecordList(cls, "turn_servers", &Config::turn_servers);
  cls.def_readwrite("pcie_batch_period_ms", &Config::pcie_batch_period_ms);
  defOptionalRecord(cls, "time_domain_mapping_config", &Config::time_domain_mapping_config);

  py::class_<zsdk::StreamingCertsPem>(m, "StreamingCertsPem")
      .def(py::init<>())
      .def_readwrite("root_ca_cert", &zsdk::StreamingCertsPem::root_ca_cert)
      .def_readwrite("publisher_cert", &zsdk::StreamingCertsPem::publisher_cert)
      .def_readwrite("publisher_key", &zsdk::StreamingCertsPem::publisher_key)
      .def_readwrite("key_password", &zsdk::StreamingCertsPem::key_password)
      .def_readwrite("cert_name", &zsdk::StreamingCertsPem::cert_name);
}

void registerRecordingRecords(py::module_& m) {
  py::class_<zsdk::RecordingConfig, std::shared_ptr<zsdk::RecordingConfig>> config(m, "RecordingConfig");
  config.def(py::init<>())
      .def_readwrite("profile_name", &zsdk::RecordingConfig::profile_name)
      .def_readwrite("custom_profile", &zsdk::RecordingConfig::custom_profile)
      .def_readwrite("recording_name", &zsdk::RecordingConfig::recording_name);
  defOptionalRecord(config, "time_domain_mapping_config", &zsdk::RecordingConfig::time_domain_mapping_config);
  // Read-only from Python: the attribute has no setter, so assigning recording_type raises
  // AttributeError.
  config.def_readonly("recording_type", &zsdk::RecordingConfig::recording_type);

  py::class_<tesri::sdk::RecordingInfo>(m, "RecordingInfo")
      .def(py::init<>())
      .def_readwrite("name", &tesri::sdk::RecordingInfo::name)
      .def_readwrite("size", &tesri::sdk::RecordingInfo::size)
      .def_readwrite("metadata", &tesri::sdk::RecordingInfo::metadata);

  py::class_<zsdk::RecordingState>(m, "RecordingState")
      .def(py::init<>())
      .def_readwrite("is_recording", &zsdk::RecordingState::is_recording)
      .def_readwrite("recording_name", &zsdk::RecordingState::recording_name)
      .def_readwrite("start_time_ms", &zsdk::RecordingState::start_time_ms)
      .def_readwrite("profile_name", &zsdk::RecordingState::profile_name);

  py::class_<zsdk::StreamingInfo>(m, "StreamingInfo")
      .def(py::init<>())
      .def_readwrite("is_streaming", &zsdk::StreamingInfo::is_streaming)
      .def_readwrite("start_time_ms", &zsdk::StreamingInfo::start_time_ms)
      .def_readwrite("profile_name", &zsdk::StreamingInfo::profile_name)
      .def_readwrite("streaming_interface", &zsdk::StreamingInfo::streaming_interface);

  // def_readwrite returns nested records with reference_internal, so recording and streaming read
  // as views into this state. They are plain members that never disappear, so no detaching is
  // involved.
  py::class_<zsdk::DeviceSessionState>(m, "DeviceSessionState")
      .def(py::init<>())
      .def_readwrite("recording", &zsdk::DeviceSessionState::recording)
      .def_readwrite("streaming", &zsdk::DeviceSessionState::streaming);
}

void registerProfileRecords(py::module_& m) {
  py::class_<zsdk::RecordingProfile>(m, "RecordingProfile")
      .def(py::init<>())
      .def_readwrite("name", &zsdk::RecordingProfile::name)
      .def_readwrite("description", &zsdk::RecordingProfile::description)
      .def_readwrite("type", &zsdk::RecordingProfile::type);

  py::class_<zsdk::DataFlowProfileList> list(m, "DataFlowProfileList");
  list.def(py::init<>()).def_readwrite("hash", &zsdk::DataFlowProfileList::hash);
  // profiles follows the same list rules as the WebRTC server lists.
  defRecordList(list, "profiles", &zsdk::DataFlowProfileList::profiles);
}

}  // namespace

// StreamingSecurityOptions comes in from the caller and is bound here as a module attribute, so
// this module's name and the caller's refer to the same Python object.
void registerConfigRecords(py::module_& m, const py::object& streamingSecurityOptions) {
  py::class_<zsdk::DeviceClientConfig>(m, "DeviceClientConfig")
      .def(py::init<>())
      .def_readwrite("adb_path", &zsdk::DeviceClientConfig::adb_path)
      .def_readwrite("reconnection_attempts", &zsdk::DeviceClientConfig::reconnection_attempts)
      .def_readwrite("enable_device_monitoring", &zsdk::DeviceClientConfig::enable_device_monitoring);
  m.attr("StreamingSecurityOptions") = streamingSecurityOptions;
  registerEnums(m);
  registerTimeDomainMapping(m);
  registerProtocolEnums(m);
  registerStreamingRecords(m);
  registerWebRtcRecords(m);
  registerRecordingRecords(m);
  registerProfileRecords(m);
}

}  // namespace tesri::vantor
