#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tesri/sdk/types.h"
#include "velkin/tools/data_provider/audio_data.h"
#include "velkin/tools/data_provider/barometer_data.h"
#include "velkin/tools/data_provider/image_data.h"
#include "velkin/tools/data_provider/motion_data.h"

namespace tesri::sdk {

using ImageEvent = std::pair<velkin::tools::data_provider::ImageData, velkin::tools::data_provider::ImageDataRecord>;
using AudioEvent = std::pair<velkin::tools::data_provider::AudioData, velkin::tools::data_provider::AudioDataRecord>;

// One batch of samples of one IMU.
struct ImuBatch {
  std::vector<velkin::tools::data_provider::MotionData> samples;
  std::int32_t imu_index = 0;
};

// Subscription state change reported by the stream.
struct SubscriptionState {
  bool subscribed = false;
};

// Battery report carried by the stream.
struct BatteryStatusSample {
  std::int64_t capture_timestamp_ns = 0;
  std::uint32_t battery_level = 0;
  bool charging = false;
};

// Device clock against the host clock, as carried by the stream.
struct TimeSyncSample {
  std::int64_t device_timestamp_ns = 0;
  std::int64_t host_timestamp_ns = 0;
};

// Receives what a StreamingClient delivers. Called from the library's own
// threads, one call per event.
class StreamingClientObserver {
 public:
  virtual ~StreamingClientObserver() = default;

  virtual void onStreamingClientFailure(ErrorCode code, const std::string& message) = 0;
  virtual void onImageReceived(const ImageEvent& image) { (void)image; }
  virtual void onAudioReceived(const AudioEvent& audio) { (void)audio; }
  virtual void onImuReceived(const ImuBatch& batch) { (void)batch; }
  virtual void onMagnetoReceived(const velkin::tools::data_provider::MotionData& sample) { (void)sample; }
  virtual void onBaroReceived(const velkin::tools::data_provider::BarometerData& sample) { (void)sample; }
  virtual void onBatteryStatusReceived(const BatteryStatusSample& sample) { (void)sample; }
  virtual void onTimeSyncReceived(const TimeSyncSample& sample) { (void)sample; }
  virtual void onSubscriptionStateChanged(const SubscriptionState& state) { (void)state; }
};

// The observer interface an application implements: the stream's records
// in the form the sensor-data package uses.
class OssStreamingClientObserver {
 public:
  virtual ~OssStreamingClientObserver() = default;

  virtual void onStreamingClientFailure(ErrorCode code, const std::string& message) = 0;
  virtual void onImageReceived(const ImageEvent& image) { (void)image; }
  virtual void onAudioReceived(const AudioEvent& audio) { (void)audio; }
  virtual void onImuReceived(const std::vector<velkin::tools::data_provider::MotionData>& samples,
                             std::int32_t imuIndex) {
    (void)samples;
    (void)imuIndex;
  }
  virtual void onMagnetoReceived(const velkin::tools::data_provider::MotionData& sample) { (void)sample; }
  virtual void onBaroReceived(const velkin::tools::data_provider::BarometerData& sample) { (void)sample; }
};

// Turns an OssStreamingClientObserver into the StreamingClientObserver that
// a StreamingClient accepts, passing each event on to the held observer.
class OssStreamingClientObserverAdaptor : public StreamingClientObserver {
 public:
  explicit OssStreamingClientObserverAdaptor(std::shared_ptr<OssStreamingClientObserver> observer);
  ~OssStreamingClientObserverAdaptor() override { observer_.reset(); }

  void onStreamingClientFailure(ErrorCode code, const std::string& message) override;
  void onImageReceived(const ImageEvent& image) override;
  void onAudioReceived(const AudioEvent& audio) override;
  void onImuReceived(const ImuBatch& batch) override;
  void onMagnetoReceived(const velkin::tools::data_provider::MotionData& sample) override;
  void onBaroReceived(const velkin::tools::data_provider::BarometerData& sample) override;

 private:
  std::shared_ptr<OssStreamingClientObserver> observer_;
};

}  // namespace tesri::sdk
