#include "streaming_observer.h"

#include <exception>
#include <optional>
#include <utility>

#include <pybind11/stl.h>

#include "image_arrays.h"
#include "registration.h"
#include "sensor_records.h"
#include "tesri/common/collectable.h"
#include "tesri/common/delivery.h"
#include "tesri/common/interpreter_gate.h"
#include "tesri/common/library_thread_lock.h"
#include "tesri/common/python_holders.h"

namespace py = pybind11;

namespace tesri::sdk_module {

using tesri::common::handlerOf;
using tesri::sdk::ErrorCode;
using velkin::tools::data_provider::BarometerData;
using velkin::tools::data_provider::MotionData;

namespace {

void reportCallbackError(const char* text) {
  try {
    py::print(py::str("Exception occurred during callback: {}").format(text));
  } catch (const py::error_already_set&) {
    // Nowhere left to report to (for example a closed stdout).
  }
}

// Calls the handler with the arguments, converting the remaining native
// ones on the way. Python errors raised by the call are reported, never
// passed on.
template <typename... Args>
void callPythonCallback(const py::object& handler, Args&&... args) {
  try {
    tesri::common::callPythonWith(handler, std::forward<Args>(args)...);
  } catch (py::error_already_set& error) {
    reportCallbackError(error.what());
  }
}

// The common steps of every handler: nothing when the handler is None or
// Python is closing; otherwise `call` builds the arguments and calls the
// handler under the interpreter lock (tesri::common::deliver), with a
// reference of its own to the handler, so that the collector dropping the
// observer's handlers meanwhile changes nothing for this call. Errors while
// building the arguments are reported like the handler's own, and the event
// is skipped.
template <typename Call>
void runHandler(const tesri::common::PythonReference& slot, Call&& call) {
  if (slot.isNone()) {
    return;
  }
  tesri::common::deliver([&] {
    const tesri::common::DeliveryReference handler(slot.get());
    if (handler.isNone()) {
      return;  // dropped by the collector since the test above
    }
    try {
      call(handler.object());
    } catch (py::error_already_set& error) {
      reportCallbackError(error.what());
    } catch (const std::exception& error) {
      reportCallbackError(error.what());
    }
  });
}

}  // namespace

PythonStreamingClientObserver::PythonStreamingClientObserver(const py::object& target)
    : failureHandler_(handlerOf(target, "on_streaming_client_failure")),
      imageHandler_(handlerOf(target, "on_image_received")),
      audioHandler_(handlerOf(target, "on_audio_received")),
      magnetoHandler_(handlerOf(target, "on_magneto_received")),
      baroHandler_(handlerOf(target, "on_baro_received")),
      imuHandler_(handlerOf(target, "on_imu_received")),
      sensorDataModule_(py::module_::import("velkin_tools.core.sensor_data")),
      imageDataClass_(sensorDataModule_.attr("ImageData")),
      imageDataRecordClass_(sensorDataModule_.attr("ImageDataRecord")),
      audioDataClass_(sensorDataModule_.attr("AudioData")),
      barometerDataClass_(sensorDataModule_.attr("BarometerData")),
      motionDataClass_(sensorDataModule_.attr("MotionData")),
      classStates_{records::PackageClass(records::RecordClass::ImageDataRecord, imageDataRecordClass_.ptr()),
                   records::PackageClass(records::RecordClass::AudioData, audioDataClass_.ptr()),
                   records::PackageClass(records::RecordClass::BarometerData, barometerDataClass_.ptr()),
                   records::PackageClass(records::RecordClass::MotionData, motionDataClass_.ptr())} {}

PythonStreamingClientObserver::~PythonStreamingClientObserver() {
  const tesri::common::GateTicket ticket(tesri::common::GateUse::Release);
  if (!ticket || tesri::common::threadEndedByInterpreter()) {
    // The interpreter is exiting or gone: leak the references.
    for (py::object* member : classesOf(*this)) {
      member->release();
    }
    for (tesri::common::PythonReference* handler : handlersOf(*this)) {
      handler->leak();
    }
    return;
  }
  const tesri::common::LibraryThreadLock lock;
  for (py::object* member : classesOf(*this)) {
    *member = py::object();
  }
  for (tesri::common::PythonReference* handler : handlersOf(*this)) {
    handler->reset();
  }
}

int PythonStreamingClientObserver::visitPythonReferences(visitproc visit, void* arg) const {
  for (const tesri::common::PythonReference* handler : handlersOf(*this)) {
    if (const int result = handler->visit(visit, arg)) return result;
  }
  return 0;
}

void PythonStreamingClientObserver::takePythonReferences(std::vector<PyObject*>& taken) {
  // Handlers become None, so the observer stays usable, inert.
  for (tesri::common::PythonReference* handler : handlersOf(*this)) {
    if (PyObject* const object = handler->take()) taken.push_back(object);
  }
}

void PythonStreamingClientObserver::onStreamingClientFailure(ErrorCode code, const std::string& message) {
  runHandler(failureHandler_, [&](const py::object& handler) { callPythonCallback(handler, code, message); });
}

void PythonStreamingClientObserver::onImageReceived(const tesri::sdk::ImageEvent& image) {
  runHandler(imageHandler_, [&](const py::object& handler) {
    const std::optional<velkin::tools::data_provider::ImageVariant> view = image.first.imageVariant();
    py::object array = imageToPython(view.value(), image.first.pixel_frame);
    py::object record = toImageDataRecord(imageDataRecordClass_, classStates_.imageDataRecord, image.second);
    callPythonCallback(handler, std::move(array), std::move(record));
  });
}

void PythonStreamingClientObserver::onAudioReceived(const tesri::sdk::AudioEvent& audio) {
  runHandler(audioHandler_, [&](const py::object& handler) {
    const tesri::sdk::AudioEvent copy = audio;
    py::object samples = toAudioData(audioDataClass_, classStates_.audioData, copy.first);
    callPythonCallback(handler, std::move(samples), copy.second);
  });
}

void PythonStreamingClientObserver::onImuReceived(const std::vector<MotionData>& samples, std::int32_t imuIndex) {
  runHandler(imuHandler_, [&](const py::object& handler) {
    callPythonCallback(handler, toMotionDataList(motionDataClass_, classStates_.motionData, samples), imuIndex);
  });
}

void PythonStreamingClientObserver::onMagnetoReceived(const MotionData& sample) {
  runHandler(magnetoHandler_,
          [&](const py::object& handler) { callPythonCallback(handler, toMotionData(motionDataClass_, classStates_.motionData, sample)); });
}

void PythonStreamingClientObserver::onBaroReceived(const BarometerData& sample) {
  runHandler(baroHandler_,
          [&](const py::object& handler) { callPythonCallback(handler, toBarometerData(barometerDataClass_, classStates_.barometerData, sample)); });
}

void attachPythonObserver(const std::shared_ptr<tesri::sdk::StreamingClient>& client, const py::object& target) {
  static const char kObserverSlot = 0;
  auto observer = std::make_shared<PythonStreamingClientObserver>(target);
  auto adaptor = std::make_shared<tesri::sdk::OssStreamingClientObserverAdaptor>(observer);
  // The adaptor's Python owner reports the handlers once it alone holds the
  // adaptor; until then the client's Python owner does.
  auto ownedAdaptor = tesri::common::lockReleasingOwner(adaptor);
  tesri::common::pythonReferencesOf(ownedAdaptor).put(&kObserverSlot, observer);
  py::setattr(target, "__observer", py::cast(std::move(ownedAdaptor)));
  client->setStreamingClientObserver(std::move(adaptor));
  tesri::common::pythonReferencesOf(client).put(&kObserverSlot, std::move(observer));
}

}  // namespace tesri::sdk_module

void bindOssStreamingClientObserverAdaptor(py::module_& m) {
  py::class_<tesri::sdk::OssStreamingClientObserverAdaptor,
             std::shared_ptr<tesri::sdk::OssStreamingClientObserverAdaptor>>(
      m, "OssStreamingClientObserverAdaptor",
      tesri::common::collectableOwner<tesri::sdk::OssStreamingClientObserverAdaptor>());
}
