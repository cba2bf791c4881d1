// vandra_sim.gen2: control of the simulated second-generation devices.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "gen2/sim_registry.h"
#include "simctl.h"
#include "tesri/common/lock_release.h"
#include "zendel/sdk/log.h"

namespace py = pybind11;
using vandra::gen2::DeviceState;
using vandra::gen2::Registry;

namespace {

// Unlike the first-generation lookup there is no default device here. The serial must be
// registered, and a miss raises KeyError.
std::shared_ptr<DeviceState> requireDevice(const std::string& serial) {
  auto state = Registry::instance().device(serial);
  if (!state) throw py::key_error("no simulated device " + serial);
  return state;
}

// Maps one keyword name onto one DeviceStatus member and casts the value to that member's type; an
// unknown name raises KeyError. Because configureDevice calls it inside its loop, fields set by
// earlier keywords stay set when a later keyword fails.
void setStatusField(tesri::sdk::DeviceStatus& status, const std::string& name, const py::handle& value) {
  if (name == "battery_level") status.battery_level = value.cast<std::uint32_t>();
  else if (name == "charger_connected") status.charger_connected = value.cast<bool>();
  else if (name == "charging") status.charging = value.cast<bool>();
  else if (name == "wifi_enabled") status.wifi_enabled = value.cast<bool>();
  else if (name == "wifi_connected") status.wifi_connected = value.cast<bool>();
  else if (name == "wifi_ssid") status.wifi_ssid = value.cast<std::string>();
  else if (name == "wifi_ip_address") status.wifi_ip_address = value.cast<std::string>();
  else if (name == "storage_free_mb") status.storage_free_mb = value.cast<std::uint32_t>();
  else if (name == "skin_temp_celsius") status.skin_temp_celsius = value.cast<float>();
  else if (name == "default_recording_profile") status.default_recording_profile = value.cast<std::string>();
  else if (name == "is_recording_allowed") status.is_recording_allowed = value.cast<bool>();
  else if (name == "build_fingerprint") status.build_fingerprint = value.cast<std::string>();
  else throw py::key_error("unknown status field " + name);
}

void configureDevice(const std::string& serial, const py::kwargs& settings) {
  auto state = requireDevice(serial);
  // The device mutex is held across all keywords, so a reader that takes the same mutex sees
  // either none of them or every keyword applied before the call returned or raised.
  const std::lock_guard<std::mutex> lock(state->mutex);
  for (const auto& item : settings) {
    const auto name = item.first.cast<std::string>();
    // Setting the stats also sets the flag, so an explicit value, even an empty string, is
    // recorded as given.
    if (name == "data_quality_stats") {
      state->dataQualityStats = item.second.cast<std::string>();
      state->dataQualityStatsGiven = true;
    } else if (name == "profiles") {
      // {key: (hash, [(name, description, type value), ...])}
      std::map<std::string, zendel::sdk::DataFlowProfileList> profiles;
      // Entries are collected in a local map that is moved in only after every entry has been
      // cast. A malformed entry therefore leaves the stored profiles unchanged. For example,
      // profiles={"k": ("h1", [("p", "d", 1)])} stores one list under "k" with hash "h1" and one
      // profile of ProfileType 1.
      for (const auto& entry : item.second.cast<py::dict>()) {
        auto [hash, list] = entry.second.cast<std::tuple<std::string, std::vector<std::tuple<std::string, std::string, int>>>>();
        zendel::sdk::DataFlowProfileList profileList;
        profileList.hash = hash;
        for (const auto& [name_, description, type] : list) {
          profileList.profiles.push_back({name_, description, static_cast<zendel::sdk::ProfileType>(type)});
        }
        profiles[entry.first.cast<std::string>()] = std::move(profileList);
      }
      // The whole map is replaced, so keys not given in this call are dropped.
      state->profiles = std::move(profiles);
    } else {
      // Every keyword other than the two above is taken as a status field.
      setStatusField(state->status, name, item.second);
    }
  }
}

py::dict deviceView(const std::string& serial) {
  // The device mutex is held for the whole read, so the view is one consistent copy. Each stored
  // configuration appears only as a subset of plain values, or as None when it was never given.
  auto state = requireDevice(serial);
  const std::lock_guard<std::mutex> lock(state->mutex);
  py::dict view;
  view["serial"] = state->identity.serial;
  view["ip"] = state->identity.ip;
  view["usb"] = state->identity.usb;
  view["recording"] = state->recording;
  view["streaming"] = state->streaming;
  // Reports only whether a streaming session object exists, not its contents.
  view["streaming_session"] = static_cast<bool>(state->session);
  view["certs_installed"] = state->certsInstalled;
  view["cert_name"] = state->certName;
  view["ntp_sync"] = state->ntpSync;
  // Gives None when no text was stored, so an empty string that was set stays distinguishable from
  // no text.
  view["tts_text"] = state->ttsText ? py::object(py::str(*state->ttsText)) : py::object(py::none());
  view["tts_active"] = state->ttsActive;
  view["file_conflict_action"] = static_cast<int>(state->conflictAction);
  py::list recordings;
  // Recordings become (name, bytes) pairs in stored order, each holding a copy of the recording's
  // data.
  for (const auto& recording : state->recordings) {
    recordings.append(py::make_tuple(recording.name, py::bytes(reinterpret_cast<const char*>(recording.bytes.data()),
                                                              recording.bytes.size())));
  }
  view["recordings"] = recordings;
  if (state->httpConfig) {
    const auto& http = *state->httpConfig;
    py::dict config;
    config["profile_name"] = http.profile_name;
    config["profile_json"] = http.profile_json;
    config["streaming_cert_name"] = http.streaming_cert_name;
    config["streaming_interface"] = static_cast<int>(http.streaming_interface);
    config["url"] = http.advanced_config.endpoint.url;
    config["verify_server_certificates"] = http.advanced_config.endpoint.verify_server_certificates;
    config["batch_period_ms"] = http.batch_period_ms;
    config["keep_streaming_on_disconnection"] = http.keep_streaming_on_disconnection;
    // Reports only whether a time-domain mapping was given, not its values.
    config["has_time_domain_mapping"] = http.time_domain_mapping_config.has_value();
    view["http_config"] = config;
  } else {
    view["http_config"] = py::none();
  }
  if (state->webRtcConfig) {
    const auto& webRtc = *state->webRtcConfig;
    py::dict config;
    config["profile_name"] = webRtc.profile_name;
    config["signaling_url"] = webRtc.signaling_url;
    config["room"] = webRtc.room;
    // Reports only how many STUN and TURN servers were given.
    config["stun_servers"] = webRtc.stun_servers.size();
    config["turn_servers"] = webRtc.turn_servers.size();
    view["webrtc_config"] = config;
  } else {
    view["webrtc_config"] = py::none();
  }
  if (state->recordingConfig) {
    const auto& recording = *state->recordingConfig;
    py::dict config;
    config["profile_name"] = recording.profile_name;
    config["custom_profile"] = recording.custom_profile;
    config["recording_name"] = recording.recording_name;
    config["recording_type"] = static_cast<int>(recording.recording_type);
    view["recording_config"] = config;
  } else {
    view["recording_config"] = py::none();
  }
  return view;
}

py::list callLog() {
  py::list result;
  for (const auto& call : Registry::instance().calls()) {
    // The arguments field is passed to make_tuple as a whole, unlike the first-generation log,
    // which converts each argument separately.
    result.append(py::make_tuple(call.serial, call.operation, call.arguments));
  }
  return result;
}

}  // namespace

namespace vandra::simctl {

void initGen2(py::module_& m) {
  auto gen2 = m.def_submodule("gen2", "Simulated second-generation devices");
  // Calls that may reach device clients run without the interpreter lock: a
  // client's event thread may be waiting for it.
  using tesri::common::withoutLock;

  gen2.def("reset", [] { withoutLock([] { Registry::instance().reset(); }); },
           "Remove every device, queued error and logged call.");
  gen2.def(
      "add_device",
      [](const std::string& serial, const std::string& ip, bool usb) {
        // The IP defaults to an empty string and the device is attached over USB unless told
        // otherwise.
        withoutLock([&] { Registry::instance().addDevice(vandra::gen2::DeviceIdentity{serial, ip, usb}); });
      },
      py::arg("serial"), py::arg("ip") = std::string(), py::arg("usb") = true,
      "Add a device (clients report it as discovered).");
  gen2.def(
      "remove_device",
      [](const std::string& serial) { return withoutLock([&] { return Registry::instance().removeDevice(serial); }); },
      py::arg("serial"), "Remove a device (clients report it as gone and disconnected).");
  // Listing runs with the interpreter lock held; it only reads the registry.
  gen2.def("devices", [] {
    std::vector<std::string> serials;
    for (const auto& state : Registry::instance().devices()) serials.push_back(state->identity.serial);
    return serials;
  });
  // The serial is positional and every further keyword goes to configureDevice, which applies them
  // in the order given.
  gen2.def("configure", &configureDevice, py::arg("serial"),
           "Set status fields (battery_level=..., ...), data_quality_stats=... or profiles=...");
  gen2.def("device", &deviceView, py::arg("serial"), "What the device was told and what it stores.");
  // The error is recorded with the interpreter lock held. times defaults to 1 here, so only the
  // next call fails unless more are asked for, while the first-generation default is every call.
  gen2.def(
      "inject_error",
      [](const std::string& operation, std::int32_t code, const std::string& message, const std::string& serial,
         int times) { Registry::instance().injectError(operation, serial, code, message, times); },
      py::arg("operation"), py::arg("code"), py::arg("message") = std::string(), py::arg("serial") = std::string(),
      py::arg("times") = 1, "Make the next calls of an operation return an error result.");
  gen2.def(
      "inject_failure",
      [](const std::string& serial, std::int32_t code, const std::string& message) {
        withoutLock([&] { Registry::instance().injectFailure(serial, code, message); });
      },
      py::arg("serial"), py::arg("code"), py::arg("message"),
      "Report a client failure for the device to every client's observer.");
  gen2.def(
      "inject_connection_state",
      [](const std::string& serial, std::int32_t state) {
        withoutLock([&] { Registry::instance().injectState(serial, state); });
      },
      py::arg("serial"), py::arg("state"), "Report a raw connection-state value to every observer.");
  gen2.def("calls", &callLog, "Logged calls: (serial, operation, [arguments]).");
  gen2.def(
      "wait_idle",
      [](double timeoutS) {
        // The timeout in seconds is truncated to whole milliseconds (5.0 gives 5000, 0.0004 gives
        // 0). waitWithoutLockFor then calls waitIdle with slices of it, so the interpreter lock is
        // not held while waiting.
        return tesri::common::waitWithoutLockFor(
            std::chrono::milliseconds(static_cast<std::int64_t>(timeoutS * 1000)),
            [](std::chrono::milliseconds slice) { return Registry::instance().waitIdle(slice); });
      },
      py::arg("timeout") = 5.0, "Wait until every client has delivered its queued events.");
  // The log level is returned as its integer value.
  gen2.def("log_level", [] { return static_cast<int>(zendel::sdk::logLevel()); },
           "The library's second-generation log level as an integer.");
}

}  // namespace vandra::simctl
