/*
 * Binds the recording, streaming and Wi-Fi managers and the streaming client into Python as
 * shared_ptr-held classes. Only StreamingClient gets a Python constructor, and the managers are
 * reached through Device properties. Subscribing records the client in liveObjects, and
 * stopLiveStreamingClients, installed by the module's exit sequence, unsubscribes every recorded
 * client at interpreter exit. unsubscribe is the one method here that runs with the interpreter
 * lock released.
 */
#include <memory>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "registration.h"
#include "streaming_observer.h"
#include "tesri/common/collectable.h"
#include "tesri/common/lock_release.h"
#include "tesri/common/python_holders.h"
#include "tesri/common/throw_on_error.h"
#include "tesri/sdk/device.h"

namespace py = pybind11;

using tesri::common::throwOnError;

// Python holds library objects through tesri::common::lockReleasingOwner
// (throwOnError hands them over that way): they are destroyed with the
// interpreter lock released, since their destructors may join library
// threads that wait for the lock.

void bindRecordingManager(py::module_& m) {
  using tesri::sdk::RecordingManager;
  // The recording_config property uses a plain getter and setter, without throwOnError. The other
  // getters raise through throwOnError.
  py::class_<RecordingManager, std::shared_ptr<RecordingManager>>(m, "RecordingManager")
      .def("start_recording", throwOnError(&RecordingManager::startRecording))
      .def("stop_recording", throwOnError(&RecordingManager::stopRecording))
      .def("sensors_calibration", throwOnError(&RecordingManager::sensorsCalibration))
      .def_property("recording_config", &RecordingManager::recordingConfig, &RecordingManager::setRecordingConfig)
      .def_property_readonly("recording_state", throwOnError(&RecordingManager::recordingState))
      .def_property_readonly("tic_sync_status", throwOnError(&RecordingManager::ticSyncStatus))
      .def_property_readonly("recording_profiles", throwOnError(&RecordingManager::recordingProfiles));
}

void bindStreamingManager(py::module_& m) {
  using tesri::sdk::StreamingManager;
  py::class_<StreamingManager, std::shared_ptr<StreamingManager>>(m, "StreamingManager")
      .def("start_streaming", throwOnError(&StreamingManager::startStreaming))
      .def("stop_streaming", throwOnError(&StreamingManager::stopStreaming))
      .def("sensors_calibration", throwOnError(&StreamingManager::sensorsCalibration))
      .def_property("streaming_config", &StreamingManager::streamingConfig, &StreamingManager::setStreamingConfig)
      .def_property_readonly("streaming_state", throwOnError(&StreamingManager::streamingState))
      .def_property_readonly("tic_sync_status", throwOnError(&StreamingManager::ticSyncStatus))
      .def_property_readonly("streaming_client", [](StreamingManager& self) {
        // The client returned by the manager is wrapped by hand, so dropping it from Python
        // destroys it with the interpreter lock released.
        return tesri::common::lockReleasingOwner(self.streamingClient());
      });
}

void bindWifiManager(py::module_& m) {
  using tesri::sdk::WifiManager;
  py::class_<WifiManager, std::shared_ptr<WifiManager>>(m, "WifiManager")
      .def("scan_wifi", throwOnError(&WifiManager::scanWifi))
      .def("connect_wifi", throwOnError(&WifiManager::connectWifi))
      .def("forget_wifi", throwOnError(&WifiManager::forgetWifi))
      .def("set_device_hotspot_status", throwOnError(&WifiManager::setDeviceHotspotStatus))
      .def("keep_wifi_on", throwOnError(&WifiManager::keepWifiOn))
      .def_property_readonly("device_hotspot_status", throwOnError(&WifiManager::deviceHotspotStatus))
      .def_property_readonly("wifi_status", throwOnError(&WifiManager::wifiStatus));
}

void bindStreamingClient(py::module_& m) {
  using tesri::sdk::StreamingClient;
  // The holder options come from collectableOwner for StreamingClient, unlike the plain shared_ptr
  // holders of the managers.
  py::class_<StreamingClient, std::shared_ptr<StreamingClient>>(m, "StreamingClient",
                                                                tesri::common::collectableOwner<StreamingClient>())
      .def(py::init([] {
        // A client built from Python is marked as owned by the Python side through Owners::Python.
        return tesri::common::lockReleasingOwner(StreamingClient::create(), tesri::common::Owners::Python);
      }))
      .def("subscribe",
           [](const std::shared_ptr<StreamingClient>& self) {
             // The client is tracked before it subscribes, so a client that might be subscribed is
             // already known to stopAll, even if subscribe throws.
             tesri::common::liveObjects<StreamingClient>().track(self);
             // subscribe runs with the interpreter lock held, unlike unsubscribe.
             self->subscribe();
           })
      // The only call that lets other threads run: handlers of this client
      // may need the lock to finish before unsubscribe can return.
      .def("unsubscribe", tesri::common::releasingLock(&StreamingClient::unsubscribe))
      .def("set_streaming_client_observer", &tesri::sdk_module::attachPythonObserver)
      .def("is_subscribed", &StreamingClient::isSubscribed)
      .def_property("subscription_config", &StreamingClient::subscriptionConfig,
                    &StreamingClient::setSubscriptionConfig);
}

// The module's exit sequence calls this after deliveries into Python have stopped. It unsubscribes
// each client still tracked.
void stopLiveStreamingClients() {
  // The callback receives each live client by reference and calls only unsubscribe on it.
  tesri::common::liveObjects<tesri::sdk::StreamingClient>().stopAll(
      [](tesri::sdk::StreamingClient& client) { client.unsubscribe(); });
}
