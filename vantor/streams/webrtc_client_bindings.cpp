// WebRTC client bindings: WebRtcConfig, create_webrtc_stream_data and
// TesriGen2WebRtcClient.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <stdexcept>

#include "registration.h"
#include "streams/port_property.h"
#include "tesri/common/lock_release.h"
#include "tesri/common/python_holders.h"
#include "tesri/sdk/gen2/webrtc_client.h"
#include "zendel/oss/stream_data_interface.h"

namespace py = pybind11;

namespace {

using tesri::sdk::TesriGen2WebRtcClient;
using tesri::sdk::WebRtcConfig;
using tesri::sdk::WebRtcStreamDataInterface;

// A new WebRTC stream data interface whose last owner, when it goes, destroys
// it with the interpreter lock released: its destructor joins processor
// threads that may be waiting for the lock.
std::shared_ptr<zendel::oss::IOssStreamDataInterface> createWebRtcStreamData() {
  // The pointer is typed as the generic interface, so Python sees a plain stream data interface.
  // The WebRtcStreamDataInterface behind it is what makeClient recovers with its cast.
  return tesri::common::lockReleasingOwner<zendel::oss::IOssStreamDataInterface>(
      std::make_shared<WebRtcStreamDataInterface>(), tesri::common::Owners::Python);
}

// A client is destroyed with the interpreter lock released: its stream data
// interface may go with it. Clients Python still holds when the interpreter
// exits are stopped by the exit sequence.
std::shared_ptr<TesriGen2WebRtcClient> makeClient(
    const std::shared_ptr<zendel::oss::IOssStreamDataInterface>& streamData) {
  // The cast gives null for a null argument or for any stream data interface of another concrete
  // type, such as one from a different transport's factory.
  auto webrtc = std::dynamic_pointer_cast<WebRtcStreamDataInterface>(streamData);
  if (!webrtc) {
    // The error reaches Python as the constructor's exception, so no client is created for an
    // unsuitable argument.
    throw std::runtime_error(
        "TesriGen2WebRtcClient needs a stream data interface from create_webrtc_stream_data()");
  }
  // The client is wrapped before it is tracked or returned, so the pointer pybind11 keeps as
  // holder carries the lock-releasing deleter. Moving webrtc hands over this local reference,
  // while the caller's streamData still shares ownership.
  auto client = tesri::common::lockReleasingOwner(std::make_shared<TesriGen2WebRtcClient>(std::move(webrtc)));
  // Registration here is what stopLiveWebRtcClients walks when it stops the clients that are still
  // alive.
  tesri::common::liveObjects<TesriGen2WebRtcClient>().track(client);
  return client;
}

// Builds a (samples, level) tuple: a list of Python floats in the order of waveform.samples, then
// the level as a float. An empty sample buffer gives an empty list.
py::tuple waveformOf(const TesriGen2WebRtcClient& client) {
  // The local copy means the samples and the level below come from the same read of the client.
  const auto waveform = client.get_waveform();
  py::list samples;
  for (const float sample : waveform.samples) {
    samples.append(py::float_(sample));
  }
  return py::make_tuple(samples, py::float_(waveform.level));
}

}  // namespace

// Ports use portGetter and portSetter instead of def_readwrite, so port_property.h handles their
// conversion to and from Python values.
void exportWebRtcClient(py::module_& m) {
  py::class_<WebRtcConfig>(m, "WebRtcConfig")
      .def(py::init<>())
      .def_readwrite("signaling_url", &WebRtcConfig::signaling_url)
      .def_readwrite("signaling_host", &WebRtcConfig::signaling_host)
      .def_property("signaling_port", tesri::vantor::portGetter(&WebRtcConfig::signaling_port),
                    tesri::vantor::portSetter(&WebRtcConfig::signaling_port))
      .def_readwrite("verify_server_certificates", &WebRtcConfig::verify_server_certificates)
      .def_readwrite("ca_root", &WebRtcConfig::ca_root)
      .def_property("listen_port", tesri::vantor::portGetter(&WebRtcConfig::listen_port),
                    tesri::vantor::portSetter(&WebRtcConfig::listen_port))
      .def_readwrite("stun", &WebRtcConfig::stun)
      .def_readwrite("turn", &WebRtcConfig::turn)
      .def_readwrite("turn_username", &WebRtcConfig::turn_username)
      .def_readwrite("turn_password", &WebRtcConfig::turn_password)
      .def_readwrite("auth_token", &WebRtcConfig::auth_token)
      .def_readwrite("room_id", &WebRtcConfig::room_id)
      .def_readwrite("room_password", &WebRtcConfig::room_password)
      .def_readwrite("enable_audio", &WebRtcConfig::enable_audio);

  // Python code gets its stream data from here, because makeClient accepts no other concrete type.
  m.def("create_webrtc_stream_data", &createWebRtcStreamData,
        "StreamDataInterface for the WebRTC transport. Register callbacks on it, then pass it to "
        "TesriGen2WebRtcClient.");

  // The shared_ptr holder makes pybind11 keep the pointer that makeClient returns, tracked and
  // wrapped. Only start_server and stop_server release the interpreter lock while they run; the
  // other methods keep it.
  py::class_<TesriGen2WebRtcClient, std::shared_ptr<TesriGen2WebRtcClient>>(m, "TesriGen2WebRtcClient")
      .def(py::init(&makeClient), py::arg("stream_data"),
           "Register the callbacks on `stream_data` before calling start_server().")
      .def("set_server_config", &TesriGen2WebRtcClient::set_server_config, py::arg("config"))
      .def("start_server", tesri::common::releasingLock(&TesriGen2WebRtcClient::start_server))
      .def("stop_server", tesri::common::releasingLock(&TesriGen2WebRtcClient::stop_server))
      .def("is_connected", &TesriGen2WebRtcClient::is_connected)
      .def("send_data", &TesriGen2WebRtcClient::send_data, py::arg("data"))
      .def("push_audio", &TesriGen2WebRtcClient::push_audio, py::arg("pcm"), py::arg("sample_rate"),
           py::arg("channels"))
      .def("set_mic_muted", &TesriGen2WebRtcClient::set_mic_muted, py::arg("muted"))
      .def("set_volume", &TesriGen2WebRtcClient::set_volume, py::arg("volume"))
      .def("get_waveform", &waveformOf);
}

// Calls stop_server on each client the tracker still lists, for clients that Python has not
// released.
void stopLiveWebRtcClients() {
  tesri::common::liveObjects<TesriGen2WebRtcClient>().stopAll(
      [](TesriGen2WebRtcClient& client) { client.stop_server(); });
}
