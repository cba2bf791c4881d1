/*
 * Forwards streaming callbacks from the library's observer interface to an OSS observer. When no
 * observer was given, each call is silently dropped.
 */
#include <utility>

#include "tesri/sdk/device/streaming_client_observer.h"

namespace tesri::sdk {

OssStreamingClientObserverAdaptor::OssStreamingClientObserverAdaptor(
    std::shared_ptr<OssStreamingClientObserver> observer)
    : observer_(std::move(observer)) {}

void OssStreamingClientObserverAdaptor::onStreamingClientFailure(ErrorCode code, const std::string& message) {
  // A null observer turns every handler into a no-op, so the adaptor can be built without one.
  if (observer_) {
    observer_->onStreamingClientFailure(code, message);
  }
}

void OssStreamingClientObserverAdaptor::onImageReceived(const ImageEvent& image) {
  if (observer_) {
    observer_->onImageReceived(image);
  }
}

void OssStreamingClientObserverAdaptor::onAudioReceived(const AudioEvent& audio) {
  if (observer_) {
    observer_->onAudioReceived(audio);
  }
}

void OssStreamingClientObserverAdaptor::onImuReceived(const ImuBatch& batch) {
  if (observer_) {
    // IMU batches are unpacked: the observer gets the samples and the IMU index as two separate
    // arguments instead of the batch.
    observer_->onImuReceived(batch.samples, batch.imu_index);
  }
}

void OssStreamingClientObserverAdaptor::onMagnetoReceived(const velkin::tools::data_provider::MotionData& sample) {
  if (observer_) {
    observer_->onMagnetoReceived(sample);
  }
}

void OssStreamingClientObserverAdaptor::onBaroReceived(const velkin::tools::data_provider::BarometerData& sample) {
  if (observer_) {
    observer_->onBaroReceived(sample);
  }
}

}  // namespace tesri::sdk
