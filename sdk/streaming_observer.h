#pragma once

#include <pybind11/pybind11.h>

#include <array>

#include "sensor_records.h"
#include "tesri/common/collectable.h"
#include "tesri/sdk/device.h"

namespace tesri::sdk_module {

// The observer that serves a Python object's handler attributes. Handlers
// are read once, when the observer is made; a handler that is None costs
// nothing per event. Errors raised while an event is handed to Python are
// printed as "Exception occurred during callback: ..." and the event is
// dropped; the library thread never sees them. Its Python references are
// shown to the cycle collector through the adaptor stored on the object.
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
  void clearPythonReferences() override;

 private:
  // The Python members, in the order they are released.
  template <typename Self>
  static auto membersOf(Self& self) {
    return std::array{&self.motionDataClass_, &self.barometerDataClass_, &self.audioDataClass_,
                      &self.imageDataRecordClass_, &self.imageDataClass_, &self.sensorDataModule_,
                      &self.imuHandler_, &self.baroHandler_, &self.magnetoHandler_,
                      &self.audioHandler_, &self.imageHandler_, &self.failureHandler_};
  }

  pybind11::object failureHandler_;
  pybind11::object imageHandler_;
  pybind11::object audioHandler_;
  pybind11::object magnetoHandler_;
  pybind11::object baroHandler_;
  pybind11::object imuHandler_;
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
// client.
void attachPythonObserver(tesri::sdk::StreamingClient& client, const pybind11::object& target);

}  // namespace tesri::sdk_module
