// Delivery of device-client events to a Python observer object.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client_observer.h"
#include "tesri/common/collectable.h"
#include "tesri/common/delivery.h"
#include "tesri/common/python_holders.h"
#include "zendel/sdk/device_client.h"

namespace py = pybind11;
namespace zsdk = zendel::sdk;

namespace tesri::vantor {

namespace {

using tesri::common::callPythonWith;
using tesri::common::GilSafePythonObject;
using tesri::common::GilSafePythonObjectPtr;
using tesri::common::handlerOf;

class PythonObserver final : public zsdk::DeviceClientObserver, public tesri::common::PythonReferences {
 public:
  PythonObserver(GilSafePythonObjectPtr discovered, GilSafePythonObjectPtr disappeared,
                 GilSafePythonObjectPtr stateChanged, GilSafePythonObjectPtr failure)
      : discovered_(std::move(discovered)),
        disappeared_(std::move(disappeared)),
        stateChanged_(std::move(stateChanged)),
        failure_(std::move(failure)) {}

  ~PythonObserver() override {
    failure_.reset();
    stateChanged_.reset();
    disappeared_.reset();
    discovered_.reset();
  }

  void onDeviceDiscovered(const zsdk::DeviceTarget& target) override {
    runHandler(*discovered_, "onDeviceDiscovered",
            [&target](const py::object& handler) { callPythonWith(handler, target); });
  }

  void onDeviceDisappeared(const std::string& serial) override {
    runHandler(*disappeared_, "onDeviceDisappeared",
            [&serial](const py::object& handler) { callPythonWith(handler, serial); });
  }

  void onConnectionStateChanged(const std::shared_ptr<zsdk::IDevice>& device, zsdk::ConnectionState state) override {
    runHandler(*stateChanged_, "onConnectionStateChanged", [&device, state](const py::object& handler) {
      const py::object states = py::module_::import("tesri.vantor").attr("ConnectionState");
      const py::object value = static_cast<std::int32_t>(state) == 0 ? states.attr("CONNECTED")
                                                                      : states.attr("DISCONNECTED");
      callPythonWith(handler, device, value);
    });
  }

  void onDeviceClientFailure(const std::shared_ptr<zsdk::IDevice>& device, std::int32_t code,
                             const std::string& message) override {
    runHandler(*failure_, "onDeviceClientFailure",
            [&device, code, &message](const py::object& handler) {
              callPythonWith(handler, device, code, message);
            });
  }


  // The handlers, shown to the cycle collector by the Python owner of the
  // client while the client holds this observer, and by the capsule stored
  // on the observer object once it alone does.
  int visitPythonReferences(visitproc visit, void* arg) const override {
    for (const GilSafePythonObjectPtr* holder : {&discovered_, &disappeared_, &stateChanged_, &failure_}) {
      if (const int result = (*holder)->visitPythonReferences(visit, arg)) return result;
    }
    return 0;
  }

  void takePythonReferences(std::vector<PyObject*>& taken) override {
    for (GilSafePythonObjectPtr* holder : {&failure_, &stateChanged_, &disappeared_, &discovered_}) {
      (*holder)->takePythonReferences(taken);
    }
  }

 private:
  // Runs `call` under the interpreter lock unless there is no handler or no
  // interpreter, with a reference of its own to the handler (the collector
  // may drop the holder's meanwhile). Python errors are reported on standard
  // error, after the lock is given back, and dropped; nothing reaches the
  // library thread.
  template <typename Call>
  static void runHandler(const GilSafePythonObject& holder, const char* event, Call&& call) {
    if (holder.isNone()) return;
    try {
      const std::optional<std::string> error = tesri::common::deliver([&] {
        const tesri::common::DeliveryReference handler(holder.get());
        if (!handler.isNone()) call(handler.object());
      });
      if (error) std::fprintf(stderr, "%s callback error: %s\n", event, error->c_str());
    } catch (const std::exception&) {
      // Not a Python error (a failed argument conversion, for example): dropped.
    }
  }

  GilSafePythonObjectPtr discovered_;
  GilSafePythonObjectPtr disappeared_;
  GilSafePythonObjectPtr stateChanged_;
  GilSafePythonObjectPtr failure_;
};

}  // namespace

void attachDeviceClientObserver(const std::shared_ptr<zsdk::IDeviceClient>& client, const py::object& observer) {
  static const char kObserverSlot = 0;
  auto discovered = std::make_shared<GilSafePythonObject>(handlerOf(observer, "on_device_discovered"));
  auto disappeared = std::make_shared<GilSafePythonObject>(handlerOf(observer, "on_device_disappeared"));
  auto stateChanged = std::make_shared<GilSafePythonObject>(handlerOf(observer, "on_connection_state_changed"));
  auto failure = std::make_shared<GilSafePythonObject>(handlerOf(observer, "on_device_client_failure"));
  auto pythonObserver = std::make_shared<PythonObserver>(discovered, disappeared, stateChanged, failure);

  client->setObserver(std::shared_ptr<zsdk::DeviceClientObserver>(pythonObserver));
  // While the client holds the observer, the client's Python owner shows the
  // handlers to the cycle collector.
  tesri::common::pythonReferencesOf(client).put(&kObserverSlot, pythonObserver);

  // The capsule owns a further shared owner, so the observer lives at least as
  // long as the Python object it was read from; it shows the observer's
  // handlers to the cycle collector once the library has let the observer go.
  // Its set refers to the observer without owning it (the capsule's owner
  // does), so that the observer's owner count tells whether the capsule alone
  // holds it.
  auto capsuleOwner = tesri::common::lockReleasingOwner(std::shared_ptr<zsdk::DeviceClientObserver>(pythonObserver));
  std::shared_ptr<tesri::common::PythonReferences> unowned(std::shared_ptr<void>(), pythonObserver.get());
  tesri::common::pythonReferencesOf(capsuleOwner).put(&kObserverSlot, std::move(unowned));
  const py::object capsule = tesri::common::makeCollectableCapsule(std::move(capsuleOwner));
  py::setattr(observer, "__cpp_observer", capsule);
}

}  // namespace tesri::vantor
