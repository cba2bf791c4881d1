/*
 * One object serves two roles. Applications register callbacks and set queue sizes on it as a
 * stream data interface. A TesriGen2WebRtcClient pushes its session's messages into it as a
 * handler, through onMessage and onConnectionClosed. Both roles share one object, so whatever the
 * client hands over reaches the callbacks registered here. Register callbacks before the client is
 * started. When a session stops, withdraw drops that session's queued records, so none is
 * delivered afterwards.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zendel/oss/stream_data_interface.h"
#include "zendel/oss/zendel_handler.h"

namespace tesri::sdk {

// Stream data interface for the WebRTC transport: a full stream data interface
// (callbacks, queues, recording) that a TesriGen2WebRtcClient feeds with the
// messages of its session.
class WebRtcStreamDataInterface final : public zendel::oss::IOssStreamDataInterface, public zendel::IZendelHandler {
 public:
  WebRtcStreamDataInterface();
  ~WebRtcStreamDataInterface() override;

  // Returned by reference, so the string lives only as long as this object.
  const std::string& deviceSerial() const override;
  void recordToBrell(std::string path) override;

  // Each register call takes its callback by value. RGB, SLAM and ET share one image callback
  // type, and GPS and phone location share the GPS type.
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

  // Only these ten streams have a queue size here, and each setter has a matching const getter
  // below.
  void setRgbQueueSize(std::size_t size) override;
  void setSlamQueueSize(std::size_t size) override;
  void setEtQueueSize(std::size_t size) override;
  void setImuQueueSize(std::size_t size) override;
  void setImuBatchQueueSize(std::size_t size) override;
  void setVioHighFreqQueueSize(std::size_t size) override;
  void setVioHighFreqBatchQueueSize(std::size_t size) override;
  void setEyeGazeQueueSize(std::size_t size) override;
  void setHandPoseQueueSize(std::size_t size) override;
  void setVioQueueSize(std::size_t size) override;
  std::size_t getRgbQueueSize() const override;
  std::size_t getSlamQueueSize() const override;
  std::size_t getEtQueueSize() const override;
  std::size_t getImuQueueSize() const override;
  std::size_t getImuBatchQueueSize() const override;
  std::size_t getVioHighFreqQueueSize() const override;
  std::size_t getVioHighFreqBatchQueueSize() const override;
  std::size_t getEyeGazeQueueSize() const override;
  std::size_t getHandPoseQueueSize() const override;
  std::size_t getVioQueueSize() const override;

  zendel::oss::StreamStatistics statistics() const override;

  // The handler side, called by the WebRTC client for each message of its session and when its
  // connection ends.
  void onMessage(const zendel::SharedMessage& message) override;
  void onConnectionClosed() override;

  // Drops the records that one session of the client queued (tagged with
  // `origin` while the client handed them over), so that none is delivered
  // after the client has stopped.
  void withdraw(std::uint64_t origin);

 private:
  // Held with shared ownership, unlike the handler pointer below.
  std::shared_ptr<zendel::oss::IOssStreamDataInterface> inner_;
  // Non-owning raw pointer, so its target must outlive every call made through it.
  zendel::IZendelHandler* innerHandler_;
};

}  // namespace tesri::sdk
