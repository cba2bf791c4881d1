// Configuration records and enums of second-generation devices.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "registration.h"
#include "record_fields/record_fields.h"
#include "tesri/common/path_caster.h"
#include "zendel/sdk/config_records.h"
#include "zendel/sdk/recording_info.h"

namespace py = pybind11;
namespace zsdk = zendel::sdk;
namespace streaming = zendel::streaming;
using record_fields::fields;

namespace tesri::vantor {

namespace {

// Replacing an endpoint may empty its optional `auth`.
void detachEmptiedAuth(streaming::Endpoint& stored, const streaming::Endpoint& next) {
  // Takes the stored endpoint as it is before being overwritten, together with the incoming one,
  // and passes on only their auth optionals. Example: streamer.endpoint = Endpoint() replaces an
  // endpoint that had auth with one whose auth is None.
  record_fields::detachIfEmptied(stored.auth, next.auth);
}

// Delegates to the endpoint hook, because when a whole HttpStreamerConfig is replaced, the nested
// endpoint's auth is what gets checked.
void detachEmptiedEndpointAuth(streaming::HttpStreamerConfig& stored, const streaming::HttpStreamerConfig& next) {
  detachEmptiedAuth(stored.endpoint, next.endpoint);
}

void exportEnums(py::module_& m) {
  py::enum_<zsdk::ConnectionState>(m, "ConnectionState")
      .value("CONNECTED", zsdk::ConnectionState::CONNECTED)
      .value("DISCONNECTED", zsdk::ConnectionState::DISCONNECTED);
  py::enum_<zsdk::TimeDomainMappingMode>(m, "TimeDomainMappingMode")
      .value("BROADCASTER", zsdk::TimeDomainMappingMode::BROADCASTER)
      .value("RECEIVER", zsdk::TimeDomainMappingMode::RECEIVER);
}

// Every mapping field is a plain attribute. The class appears as an optional member of the
// streaming and recording configs registered below.
void exportTimeDomainMapping(py::module_& m) {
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

void exportProtocolEnums(py::module_& m) {
  // StreamingInterface and RecordingType take their values from unscoped zendel_proto constants,
  // while ProfileType and FileConflictAction use scoped zendel::sdk enums.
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
// an empty identitySource. identitySource gets no Python attribute, so Python-made endpoints keep
// this value.
streaming::Endpoint makeDefaultEndpoint() {
  streaming::Endpoint endpoint{};
  endpoint.url = streaming::defaultStreamingUrl();
  endpoint.verify_server_certificates = false;
  endpoint.identitySource = std::filesystem::path();
  return endpoint;
}

// Returns shared_ptr to match the class holder. Only the nested endpoint's verification flag and
// identitySource are set here; its url keeps the record's default.
std::shared_ptr<zsdk::HttpStreamingConfig> makeDefaultHttpStreamingConfig() {
  auto config = std::make_shared<zsdk::HttpStreamingConfig>();
  config->advanced_config.endpoint.verify_server_certificates = false;
  config->advanced_config.endpoint.identitySource = std::filesystem::path();
  return config;
}

void exportStreamingRecords(py::module_& m) {
  py::class_<streaming::SslAuthentication>(m, "SslAuthentication")
      .def(py::init<>())
      .def_readwrite("certificate", &streaming::SslAuthentication::certificate)
      .def_readwrite("private_key", &streaming::SslAuthentication::private_key)
      .def_readwrite("key_password", &streaming::SslAuthentication::key_password);

  // fields() takes the py::class_ and returns an object whose chain mixes ordinary def calls with
  // view, optionalView and viewList, so each class is declared in one expression.
  fields(py::class_<streaming::Endpoint>(m, "Endpoint"))
      .def(py::init(&makeDefaultEndpoint))
      .def_readwrite("url", &streaming::Endpoint::url)
      .def_readwrite("verify_server_certificates", &streaming::Endpoint::verify_server_certificates)
      .optionalView("auth", &streaming::Endpoint::auth);

  // The endpoint member is registered with detachEmptiedAuth as its hook, whose (stored, next)
  // parameters match a replacement of the whole endpoint.
  fields(py::class_<streaming::HttpStreamerConfig>(m, "HttpStreamerConfig"))
      .def(py::init<>())
      .view("endpoint", &streaming::HttpStreamerConfig::endpoint, &detachEmptiedAuth);

  // A shared_ptr holder matches makeDefaultHttpStreamingConfig. advanced_config takes
  // detachEmptiedEndpointAuth, which reaches the auth nested two levels down inside the streamer
  // config.
  fields(py::class_<zsdk::HttpStreamingConfig, std::shared_ptr<zsdk::HttpStreamingConfig>>(m, "HttpStreamingConfig"))
      .def(py::init(&makeDefaultHttpStreamingConfig))
      .def_readwrite("profile_name", &zsdk::HttpStreamingConfig::profile_name)
      .def_readwrite("profile_json", &zsdk::HttpStreamingConfig::profile_json)
      .def_readwrite("streaming_cert_name", &zsdk::HttpStreamingConfig::streaming_cert_name)
      .def_readwrite("streaming_interface", &zsdk::HttpStreamingConfig::streaming_interface)
      // zendel::sdk::StreamingSecurityOptions has no Python class: reading and
      // writing raise TypeError, and the record keeps its defaults.
      .def_readwrite("security_options", &zsdk::HttpStreamingConfig::security_options)
      .view("advanced_config", &zsdk::HttpStreamingConfig::advanced_config, &detachEmptiedEndpointAuth)
      .def_readwrite("batch_period_ms", &zsdk::HttpStreamingConfig::batch_period_ms)
      .def_readwrite("keep_streaming_on_disconnection", &zsdk::HttpStreamingConfig::keep_streaming_on_disconnection)
      .optionalView("time_domain_mapping_config", &zsdk::HttpStreamingConfig::time_domain_mapping_config);
}

void exportWebRtcRecords(py::module_& m) {
  py::class_<zsdk::WebRtcStunServer>(m, "WebRtcStunServer")
      .def(py::init<>())
      .def(py::init([](std::string url) {
             // URL-only constructor; the other fields keep their value-initialized defaults.
             zsdk::WebRtcStunServer server{};
             server.url = std::move(url);
             return server;
           }),
           py::arg("url"))
      .def_readwrite("url", &zsdk::WebRtcStunServer::url);

  py::class_<zsdk::WebRtcTurnServer>(m, "WebRtcTurnServer")
      .def(py::init<>())
      .def(py::init([](std::string url, std::string username, std::string credential) {
             // username and credential default to empty strings, so a TURN server can be built
             // from a URL alone.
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
  // Both server lists go through viewList and the optional time-domain mapping through
  // optionalView; the remaining members are plain attributes.
  fields(py::class_<Config, std::shared_ptr<Config>>(m, "WebRtcStreamingConfig"))
      .def(py::init<>())
      .def_readwrite("profile_name", &Config::profile_name)
      .def_readwrite("profile_json", &Config::profile_json)
      .def_readwrite("streaming_interface", &Config::streaming_interface)
      .def_readwrite("signaling_url", &Config::signaling_url)
      .def_readwrite("auth_token", &Config::auth_token)
      .def_readwrite("room", &Config::room)
      .def_readwrite("room_password", &Config::room_password)
      .viewList("stun_servers", &Config::stun_servers)
      .viewList("turn_servers", &Config::turn_servers)
      .def_readwrite("pcie_batch_period_ms", &Config::pcie_batch_period_ms)
      .optionalView("time_domain_mapping_config", &Config::time_domain_mapping_config);

  // The record passed to Device.install_streaming_certs in its one-argument form.
  py::class_<zsdk::StreamingCertsPem>(m, "StreamingCertsPem")
      .def(py::init<>())
      .def_readwrite("root_ca_cert", &zsdk::StreamingCertsPem::root_ca_cert)
      .def_readwrite("publisher_cert", &zsdk::StreamingCertsPem::publisher_cert)
      .def_readwrite("publisher_key", &zsdk::StreamingCertsPem::publisher_key)
      .def_readwrite("key_password", &zsdk::StreamingCertsPem::key_password)
      .def_readwrite("cert_name", &zsdk::StreamingCertsPem::cert_name);
}

void exportRecordingRecords(py::module_& m) {
  // recording_type is def_readonly: Python can read it, and assigning it raises AttributeError.
  fields(py::class_<zsdk::RecordingConfig, std::shared_ptr<zsdk::RecordingConfig>>(m, "RecordingConfig"))
      .def(py::init<>())
      .def_readwrite("profile_name", &zsdk::RecordingConfig::profile_name)
      .def_readwrite("custom_profile", &zsdk::RecordingConfig::custom_profile)
      .def_readwrite("recording_name", &zsdk::RecordingConfig::recording_name)
      .optionalView("time_domain_mapping_config", &zsdk::RecordingConfig::time_domain_mapping_config)
      .def_readonly("recording_type", &zsdk::RecordingConfig::recording_type);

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
  // as views into this state. They are plain members that are never emptied, so no hook is needed.
  py::class_<zsdk::DeviceSessionState>(m, "DeviceSessionState")
      .def(py::init<>())
      .def_readwrite("recording", &zsdk::DeviceSessionState::recording)
      .def_readwrite("streaming", &zsdk::DeviceSessionState::streaming);
}

void exportProfileRecords(py::module_& m) {
  py::class_<zsdk::RecordingProfile>(m, "RecordingProfile")
      .def(py::init<>())
      .def_readwrite("name", &zsdk::RecordingProfile::name)
      .def_readwrite("description", &zsdk::RecordingProfile::description)
      .def_readwrite("type", &zsdk::RecordingProfile::type);

  // profiles goes through viewList, like the WebRTC server lists.
  fields(py::class_<zsdk::DataFlowProfileList>(m, "DataFlowProfileList"))
      .def(py::init<>())
      .def_readwrite("hash", &zsdk::DataFlowProfileList::hash)
      .viewList("profiles", &zsdk::DataFlowProfileList::profiles);
}

}  // namespace

// StreamingSecurityOptions is supplied by the caller and bound as a module attribute, so both
// names refer to one Python object rather than to a new class.
void exportConfigRecords(py::module_& m, const py::object& streamingSecurityOptions) {
  py::class_<zsdk::DeviceClientConfig>(m, "DeviceClientConfig")
      .def(py::init<>())
      .def_readwrite("adb_path", &zsdk::DeviceClientConfig::adb_path)
      .def_readwrite("reconnection_attempts", &zsdk::DeviceClientConfig::reconnection_attempts)
      .def_readwrite("enable_device_monitoring", &zsdk::DeviceClientConfig::enable_device_monitoring);
  m.attr("StreamingSecurityOptions") = streamingSecurityOptions;
  exportEnums(m);
  exportTimeDomainMapping(m);
  exportProtocolEnums(m);
  exportStreamingRecords(m);
  exportWebRtcRecords(m);
  exportRecordingRecords(m);
  exportProfileRecords(m);
}

}  // namespace tesri::vantor
