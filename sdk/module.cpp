#include <filesystem>
#include <string>

#include <pybind11/pybind11.h>

#include "registration.h"
#include "tesri/common/exit_sequence.h"
#include "tesri/common/main_interpreter_module.h"
#include "tesri/sdk/types.h"

namespace py = pybind11;

namespace {

// Looks up the ADB executable shipped inside the tesri package through the
// given resources module ("importlib.resources" or its backport) and hands
// its path to the library. Python errors propagate; a missing entry is not an
// error, but any other file-system error is.
bool findPackagedAdb(const char* resourcesModule) {
  const py::module_ resources = py::module_::import(resourcesModule);
  const py::object adb = resources.attr("files")("tesri").attr("joinpath")("tools/adb");
  const std::string path = py::str(adb);
  if (!std::filesystem::exists(std::filesystem::path(path))) {
    return false;
  }
  tesri::sdk::setDefaultAdbPath(path);
  return true;
}

void usePackagedAdb() {
  bool found = false;
  try {
    found = findPackagedAdb("importlib.resources");
  } catch (py::error_already_set&) {
    try {
      found = findPackagedAdb("importlib_resources");
    } catch (py::error_already_set&) {
      found = false;
    }
  }
  if (!found) {
    py::module_::import("sys").attr("stdout").attr("write")(
        "Could not find packaged ADB binary, will attempt to use system default.\n");
  }
}

}  // namespace

TESRI_MAIN_INTERPRETER_MODULE(sdk, "tesri.sdk", m) {
  m.doc() = "Tesri Client SDK For Python";
  m.attr("__name__") = "tesri.sdk";

  // Registers the sensor-data records the observer conversions rely on.
  py::module_::import("velkin_tools.core.data_provider");
  usePackagedAdb();

  // Registration order is fixed: each name is complete before the next.
  bindLevel(m);
  bindSetLogLevel(m);
  bindError(m);
  bindCameraId(m);
  bindTimeSyncMode(m);
  bindConnectionQuality(m);
  bindSynchronizationStability(m);
  bindTicSyncStatus(m);
  bindRecordingState(m);
  bindRecordingConfig(m);
  bindRecordingManager(m);
  bindStreamingState(m);
  bindStreamingInterface(m);
  bindStreamingSecurityOptions(m);
  bindStreamingConfig(m);
  bindOssStreamingClientObserverAdaptor(m);
  bindStreamingManager(m);
  bindWifiAuthentication(m);
  bindReachabilityStatus(m);
  bindWifiHotspotStatus(m);
  bindWifiStatus(m);
  bindWifiScanResult(m);
  bindWifiNetwork(m);
  bindWifiManager(m);
  bindDeviceInfo(m);
  bindDeviceMode(m);
  bindDdsRpcState(m);
  bindDdsRpcEnabledStatus(m);
  bindDeviceStatus(m);
  bindDevice(m);
  bindErrorCode(m);
  bindDeviceClientConfig(m);
  bindDeviceClient(m);
  bindStreamingDataType(m);
  bindMessageQueueSizeMap(m);
  bindStreamingSubscriptionConfig(m);
  bindStreamingClient(m);

  // At interpreter exit: deliveries into Python stop, the streaming clients
  // are unsubscribed, and the interpreter gate closes last (see
  // tesri/common/exit_sequence.h).
  tesri::common::installExitSequence({
      {"streaming clients", &stopLiveStreamingClients},
  });
}
