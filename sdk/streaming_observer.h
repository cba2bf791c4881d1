#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <memory>
#include <vector>

#include "sensor_records.h"
#include "tesri/common/python_references.h"
#include "tesri/sdk/device.h"

namespace tesri::sdk_module {

// The observer that serves a Python object's handler attributes. Handlers
// are read once, when the observer is made; a handler that is None costs
// nothing per event. Errors raised while an event is handed to Python are
// printed as "Exception occurred during callback: ..." and the event is
// dropped; the library thread never sees them. Its handlers are shown to the
// cycle collector by the client's Python owner while the client holds the
// observer, and by the adaptor stored on the object once it alone does; a
// handler dropped by the collector is None from then on.
class PythonStreamingClientObserver final : public tesri::sdk::OssStreamingClientObserver,
                                            public tesri::common::PythonReferences {
 public:
  // Reads the handlers and the sensor-data classes; the lock is held.
  explicit PythonStreamingClientObserver(const pybind11::object& target);
  ~PythonStreamingClientObserver() override;

  PythonStreamingClientObserver(const PythonStreamingClientObserver&) = delete;
  PythonStreamingClientObserver& operator=(const PythonStreamingClientObserver&) = delete;

  void onStreamingClientFailure(tesri::sdk::ErrorCode code, const std::string& message) override;
  void onImageReceived(const tesri::sdk::ImageEvent& image) override;
  void onAudioReceived(const tesri::sdk::AudioEvent& audio) override;
  void onImuReceived(const std::vector<velkin::tools::data_provider::MotionData>& samples,
                     std::int32_t imuIndex) override;
  void onMagnetoReceived(const velkin::tools::data_provider::MotionData& sample) override;
  void onBaroReceived(const velkin::tools::data_provider::BarometerData& sample) override;

  int visitPythonReferences(visitproc visit, void* arg) const override;
  void takePythonReferences(std::vector<PyObject*>& taken) override;

 private:
  // The sensor-data members, then the handlers, in the order they are
  // released. Only the handlers are reported to the collector and dropped
  // by it: the module and its classes live in sys.modules anyway.
  template <typename Self>
  static auto classesOf(Self& self) {
    return std::array{&self.motionDataClass_, &self.barometerDataClass_, &self.audioDataClass_,
                      &self.imageDataRecordClass_, &self.imageDataClass_, &self.sensorDataModule_};
  }
  template <typename Self>
  static auto handlersOf(Self& self) {
    return std::array{&self.imuHandler_, &self.baroHandler_, &self.magnetoHandler_,
                      &self.audioHandler_, &self.imageHandler_, &self.failureHandler_};
  }

  tesri::common::PythonReference failureHandler_;
  tesri::common::PythonReference imageHandler_;
  tesri::common::PythonReference audioHandler_;
  tesri::common::PythonReference magnetoHandler_;
  tesri::common::PythonReference baroHandler_;
  tesri::common::PythonReference imuHandler_;
  pybind11::object sensorDataModule_;
  pybind11::object imageDataClass_;
  pybind11::object imageDataRecordClass_;
  pybind11::object audioDataClass_;
  pybind11::object barometerDataClass_;
  pybind11::object motionDataClass_;
  SensorClassStates classStates_;
};

// Wraps `target` in an observer, stores the adaptor as `target.__observer`
// (an instance that takes part in cycle collection) and hands it to the
// client, whose Python owner reports the handlers from then on.
void attachPythonObserver(const std::shared_ptr<tesri::sdk::StreamingClient>& client, const pybind11::object& target);

}  // namespace tesri::sdk_module
