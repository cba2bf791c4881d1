#pragma once

// Receiving the data streams of one second-generation device.
//
// A stream data interface takes the device's messages from a transport (it is
// also a zendel::IZendelHandler), decodes them, keeps one bounded queue per
// stream and calls the function object registered for that stream from a
// processor thread of its own, one record at a time and in arrival order.
// Registering a function object for a stream replaces the earlier one. A full
// queue drops its oldest record. Messages that cannot be decoded (unknown
// type, empty or malformed payload) are counted and dropped. An exception
// leaving a function object is counted and logged at debug level; delivery
// continues with the next record.
//
// Every processor thread is joined by clearCallbacks() and by the destructor.
// Whoever destroys the interface or calls clearCallbacks() must not hold a
// lock that a running function object may wait for.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <velkin/tools/calibration.h>
#include <velkin/tools/data_provider.h>
#include <velkin/tools/mps.h>

#include "zendel/message.h"

namespace zendel::oss {

namespace dp = velkin::tools::data_provider;

using DeviceCalibrationCallback = std::function<void(velkin::tools::calibration::DeviceCalibration&&)>;
// Every message received, with its running number (from 0) on this interface.
using RawMessageCallback = std::function<void(const zendel::SharedMessage&, unsigned long)>;
using ImageCallback = std::function<void(std::pair<dp::ImageData, dp::ImageDataRecord>&&)>;
// One motion sample and the label of the sensor it comes from ("imu-left", "mag0", ...).
using MotionCallback = std::function<void(dp::MotionData&&, const std::string&)>;
using MotionBatchCallback = std::function<void(std::vector<dp::MotionData>&&, const std::string&)>;
// One audio block, its channel count and its sample rate in Hz.
using AudioCallback =
    std::function<void(std::pair<dp::AudioData, dp::AudioDataRecord>&&, std::uint8_t, std::uint32_t)>;
using WifiBeaconCallback = std::function<void(dp::WifiBeaconData&&)>;
using GpsCallback = std::function<void(dp::GpsData&&)>;
using BluetoothBeaconCallback = std::function<void(dp::BluetoothBeaconData&&)>;
using PpgCallback = std::function<void(dp::PpgData&&)>;
using TendrelBatchCallback = std::function<void(dp::TendrelBatch&&, const dp::TendrelBatchConfiguration&)>;
using BarometerCallback = std::function<void(dp::BarometerData&&)>;
using VioCallback = std::function<void(dp::FrontendOutput&&)>;
using VioHighFreqCallback = std::function<void(velkin::tools::mps::OpenLoopTrajectoryPose&&)>;
using EyeGazeCallback = std::function<void(velkin::tools::mps::EyeGaze&&)>;
using HandPoseCallback = std::function<void(velkin::tools::mps::HandTrackingResult&&)>;
// A device-to-local clock mapping: (local time ns, device time ns, sequence number).
using TimeDomainMappingCallback = std::function<void(long, long, unsigned int)>;

// Counters of one interface since its creation.
struct StreamStatistics {
  std::uint64_t messagesReceived = 0;
  std::uint64_t messagesMalformed = 0;    // payload failed verification or was empty
  std::uint64_t messagesUnknownType = 0;  // no decoder for the message-type code
  std::uint64_t recordsDelivered = 0;     // function-object calls that returned
  std::uint64_t recordsDropped = 0;       // dropped from a full queue
  std::uint64_t callbackErrors = 0;       // function-object calls that threw
};

class IOssStreamDataInterface {
 public:
  virtual ~IOssStreamDataInterface();

  // Serial number of the device whose data the interface receives, taken
  // from the stream (empty until the device's calibration message arrived).
  virtual const std::string& deviceSerial() const = 0;
  // Writes every message received from now on to a recording file at `path`.
  virtual void recordToBrell(std::string path) = 0;

  virtual void registerDeviceCalibrationCallback(DeviceCalibrationCallback callback) = 0;
  virtual void registerRawMessageCallback(RawMessageCallback callback) = 0;
  virtual void registerRgbCallback(ImageCallback callback) = 0;
  virtual void registerSlamCallback(ImageCallback callback) = 0;
  virtual void registerEtCallback(ImageCallback callback) = 0;
  virtual void registerImuCallback(MotionCallback callback) = 0;
  virtual void registerImuBatchCallback(MotionBatchCallback callback) = 0;
  virtual void registerMagnetometerCallback(MotionCallback callback) = 0;
  virtual void registerAudioCallback(AudioCallback callback) = 0;
  virtual void registerWifiBeaconCallback(WifiBeaconCallback callback) = 0;
  virtual void registerGpsCallback(GpsCallback callback) = 0;
  virtual void registerPhoneLocationCallback(GpsCallback callback) = 0;
  virtual void registerBluetoothBeaconCallback(BluetoothBeaconCallback callback) = 0;
  virtual void registerPpgCallback(PpgCallback callback) = 0;
  virtual void registerTendrelBatchCallback(TendrelBatchCallback callback) = 0;
  virtual void registerBarometerCallback(BarometerCallback callback) = 0;
  virtual void registerVioCallback(VioCallback callback) = 0;
  virtual void registerVioHighFreqCallback(VioHighFreqCallback callback) = 0;
  virtual void registerEyeGazeCallback(EyeGazeCallback callback) = 0;
  virtual void registerHandPoseCallback(HandPoseCallback callback) = 0;
  virtual void registerTimeDomainMappingCallback(TimeDomainMappingCallback callback) = 0;

  // Drops every function object (and every queued record) and joins the
  // processor threads. Later registrations start new threads.
  virtual void clearCallbacks() = 0;

  // Queue sizes, in records (images, samples, batches, results). A size of 0
  // keeps only the newest record.
  virtual void setRgbQueueSize(std::size_t size) = 0;
  virtual void setSlamQueueSize(std::size_t size) = 0;
  virtual void setEtQueueSize(std::size_t size) = 0;
  virtual void setImuQueueSize(std::size_t size) = 0;
  virtual void setImuBatchQueueSize(std::size_t size) = 0;
  virtual void setVioHighFreqQueueSize(std::size_t size) = 0;
  virtual void setVioHighFreqBatchQueueSize(std::size_t size) = 0;
  virtual void setEyeGazeQueueSize(std::size_t size) = 0;
  virtual void setHandPoseQueueSize(std::size_t size) = 0;
  virtual void setVioQueueSize(std::size_t size) = 0;
  virtual std::size_t getRgbQueueSize() const = 0;
  virtual std::size_t getSlamQueueSize() const = 0;
  virtual std::size_t getEtQueueSize() const = 0;
  virtual std::size_t getImuQueueSize() const = 0;
  virtual std::size_t getImuBatchQueueSize() const = 0;
  virtual std::size_t getVioHighFreqQueueSize() const = 0;
  virtual std::size_t getVioHighFreqBatchQueueSize() const = 0;
  virtual std::size_t getEyeGazeQueueSize() const = 0;
  virtual std::size_t getHandPoseQueueSize() const = 0;
  virtual std::size_t getVioQueueSize() const = 0;

  virtual StreamStatistics statistics() const = 0;

  // A new interface. `enableImageDecoding` is accepted for compatibility;
  // images are delivered as the device encoded them.
  static std::shared_ptr<IOssStreamDataInterface> create(bool enableImageDecoding);
};

}  // namespace zendel::oss
