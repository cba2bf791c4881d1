#pragma once

// The library's stream data interface: decodes a connection's messages and
// delivers them per stream through StreamChannels.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "streams/payload_codec.h"
#include "streams/stream_channel.h"
#include "zendel/oss/stream_data_interface.h"
#include "zendel/oss/zendel_handler.h"

namespace vandra::transports {
class RecordingWriter;
}

namespace vandra::streams {

class StreamDataInterfaceImpl final : public zendel::oss::IOssStreamDataInterface, public zendel::IZendelHandler {
 public:
  StreamDataInterfaceImpl();
  ~StreamDataInterfaceImpl() override;

  // zendel::IZendelHandler
  void onMessage(const zendel::SharedMessage& message) override;
  void onConnectionClosed() override;

  // zendel::oss::IOssStreamDataInterface
  const std::string& deviceSerial() const override;
  void recordToBrell(std::string path) override;
  void registerDeviceCalibrationCallback(zendel::oss::DeviceCalibrationCallback callback) override;
  void registerRawMessageCallback(zendel::oss::RawMessageCallback callback) override;
  void registerRgbCallback(zendel::oss::ImageCallback callback) override;
  void registerSlamCallback(zendel::oss::ImageCallback callback) override;
  void registerEtCallback(zendel::oss::ImageCallback callback) override;
  void registerImuCallback(zendel::oss::MotionCallback callback) override;
  void registerImuBatchCallback(zendel::oss::MotionBatchCallback callback) override;
  void registerMagnetometerCallback(zendel::oss::MotionCallback callback) override;
  void registerAudioCallback(zendel::oss::AudioCallback callback) override;
  void registerWifiBeaconCallback(zendel::oss::WifiBeaconCallback callback) override;
  void registerGpsCallback(zendel::oss::GpsCallback callback) override;
  void registerPhoneLocationCallback(zendel::oss::GpsCallback callback) override;
  void registerBluetoothBeaconCallback(zendel::oss::BluetoothBeaconCallback callback) override;
  void registerPpgCallback(zendel::oss::PpgCallback callback) override;
  void registerTendrelBatchCallback(zendel::oss::TendrelBatchCallback callback) override;
  void registerBarometerCallback(zendel::oss::BarometerCallback callback) override;
  void registerVioCallback(zendel::oss::VioCallback callback) override;
  void registerVioHighFreqCallback(zendel::oss::VioHighFreqCallback callback) override;
  void registerEyeGazeCallback(zendel::oss::EyeGazeCallback callback) override;
  void registerHandPoseCallback(zendel::oss::HandPoseCallback callback) override;
  void registerTimeDomainMappingCallback(zendel::oss::TimeDomainMappingCallback callback) override;
  void clearCallbacks() override;
  void setRgbQueueSize(std::size_t size) override { rgb_.setCapacity(size); }
  void setSlamQueueSize(std::size_t size) override { slam_.setCapacity(size); }
  void setEtQueueSize(std::size_t size) override { et_.setCapacity(size); }
  void setImuQueueSize(std::size_t size) override { imu_.setCapacity(size); }
  void setImuBatchQueueSize(std::size_t size) override { imuBatch_.setCapacity(size); }
  void setVioHighFreqQueueSize(std::size_t size) override { vioHighFreq_.setCapacity(size); }
  void setVioHighFreqBatchQueueSize(std::size_t size) override { vioHighFreqBatchQueueSize_.store(size); }
  void setEyeGazeQueueSize(std::size_t size) override { eyeGaze_.setCapacity(size); }
  void setHandPoseQueueSize(std::size_t size) override { handPose_.setCapacity(size); }
  void setVioQueueSize(std::size_t size) override { vio_.setCapacity(size); }
  std::size_t getRgbQueueSize() const override { return rgb_.capacity(); }
  std::size_t getSlamQueueSize() const override { return slam_.capacity(); }
  std::size_t getEtQueueSize() const override { return et_.capacity(); }
  std::size_t getImuQueueSize() const override { return imu_.capacity(); }
  std::size_t getImuBatchQueueSize() const override { return imuBatch_.capacity(); }
  std::size_t getVioHighFreqQueueSize() const override { return vioHighFreq_.capacity(); }
  std::size_t getVioHighFreqBatchQueueSize() const override { return vioHighFreqBatchQueueSize_.load(); }
  std::size_t getEyeGazeQueueSize() const override { return eyeGaze_.capacity(); }
  std::size_t getHandPoseQueueSize() const override { return handPose_.capacity(); }
  std::size_t getVioQueueSize() const override { return vio_.capacity(); }
  zendel::oss::StreamStatistics statistics() const override;

  // Drops every record that `origin` (see DeliveryOrigin) queued and makes
  // sure none of them is delivered after this returns: a delivery of one in
  // progress is waited for, except on a processor thread (from inside a
  // function object), where waiting could close a cycle.
  void withdraw(OriginId origin);

 private:
  struct RawItem {
    zendel::SharedMessage message;
    unsigned long index = 0;
  };
  // One sample of a motion message with its own copy of the message's label.
  // Sensor labels are short and stay in the string's own storage, so a copy
  // is a few bytes moved; a label shared between the samples would instead
  // have its owner count changed by the producing and the processor thread
  // at once for every sample.
  struct MotionItem {
    dp::MotionData sample;
    std::string label;

    void deliverTo(const zendel::oss::MotionCallback& callback) && { callback(std::move(sample), label); }
  };
  using ImageItem = std::pair<dp::ImageData, dp::ImageDataRecord>;

  void dispatch(const zendel::SharedMessage& message);
  void handleCalibration(const std::uint8_t* data, std::size_t size);
  // Whether the payload equals the last calibration decoded whole.
  bool isLastCalibration(const std::uint8_t* data, std::size_t size) const;
  void rememberCalibration(const std::uint8_t* data, std::size_t size);
  void handleImage(StreamChannel<ImageItem>& channel, const std::uint8_t* data, std::size_t size);
  using MotionChannel = StreamChannel<MotionItem, zendel::oss::MotionCallback>;
  void handleMotion(MotionChannel& single, StreamChannel<MotionBatch>* batch, const std::uint8_t* data,
                    std::size_t size);
  void handleLocation(StreamChannel<dp::GpsData>& channel, const std::uint8_t* data, std::size_t size);
  void stopAllChannels();
  template <typename Visit>
  void forEachChannel(Visit visit);

  const std::shared_ptr<ChannelCounters> counters_ = std::make_shared<ChannelCounters>();
  const std::shared_ptr<WithdrawnOrigins> withdrawn_ = std::make_shared<WithdrawnOrigins>();
  std::atomic<std::uint64_t> received_{0};
  std::atomic<std::uint64_t> malformed_{0};
  std::atomic<std::uint64_t> unknownType_{0};
  std::atomic<unsigned long> rawIndex_{0};

  std::mutex serialMutex_;
  std::atomic<bool> serialKnown_{false};
  std::string serial_;

  // The payload of the last calibration decoded whole.
  mutable std::mutex calibrationMutex_;
  std::vector<std::uint8_t> lastCalibration_;

  std::mutex recordingMutex_;
  std::shared_ptr<vandra::transports::RecordingWriter> recording_;
  // Set (for good) when the first recording starts.
  std::atomic<bool> recordingStarted_{false};

  std::atomic<std::size_t> vioHighFreqBatchQueueSize_{100};

  StreamChannel<velkin::tools::calibration::DeviceCalibration> calibration_;
  StreamChannel<RawItem> raw_;
  StreamChannel<ImageItem> rgb_;
  StreamChannel<ImageItem> slam_;
  StreamChannel<ImageItem> et_;
  MotionChannel imu_;
  StreamChannel<MotionBatch> imuBatch_;
  MotionChannel magnetometer_;
  StreamChannel<AudioBlock> audio_;
  StreamChannel<dp::WifiBeaconData> wifi_;
  StreamChannel<dp::GpsData> gps_;
  StreamChannel<dp::GpsData> phoneLocation_;
  StreamChannel<dp::BluetoothBeaconData> bluetooth_;
  StreamChannel<dp::PpgData> ppg_;
  StreamChannel<TendrelBatchWithConfiguration> tendrel_;
  StreamChannel<dp::BarometerData> barometer_;
  StreamChannel<dp::FrontendOutput> vio_;
  StreamChannel<mps::OpenLoopTrajectoryPose> vioHighFreq_;
  StreamChannel<mps::EyeGaze> eyeGaze_;
  StreamChannel<mps::HandTrackingResult> handPose_;
  StreamChannel<TimeDomainMapping> timeDomain_;
};

}  // namespace vandra::streams
