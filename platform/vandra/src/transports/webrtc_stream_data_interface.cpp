// The WebRTC kind of stream data interface: a regular stream data interface
// inside, fed by the WebRTC client.

#include "tesri/sdk/gen2/webrtc_stream_data_interface.h"

#include <utility>

#include "streams/stream_data_interface_impl.h"

namespace tesri::sdk {

// innerHandler_ is initialised from inner_, so it depends on inner_ being declared before it in
// the class; the dynamic_cast gives null when the created object is not an IZendelHandler, and
// onMessage and onConnectionClosed check for that. innerHandler_ does not own anything: it points
// into the same object inner_ owns.
WebRtcStreamDataInterface::WebRtcStreamDataInterface()
    : inner_(zendel::oss::IOssStreamDataInterface::create(false)),
      innerHandler_(dynamic_cast<zendel::IZendelHandler*>(inner_.get())) {}

// Destroying inner_ ends the inner interface and, with it, the object innerHandler_ points at;
// nothing else is released here.
WebRtcStreamDataInterface::~WebRtcStreamDataInterface() = default;

// The reference belongs to the inner interface and stays valid only as long as this object lives.
const std::string& WebRtcStreamDataInterface::deviceSerial() const {
  return inner_->deviceSerial();
}

// Recording is done entirely by the inner interface; the path is moved into it unchanged.
void WebRtcStreamDataInterface::recordToBrell(std::string path) {
  inner_->recordToBrell(std::move(path));
}

// Every register call moves the callback straight into the inner interface and keeps no copy here,
// so when it runs, on which thread, and what a second registration replaces all follow the inner
// interface's rules.
void WebRtcStreamDataInterface::registerDeviceCalibrationCallback(zendel::oss::DeviceCalibrationCallback callback) {
  inner_->registerDeviceCalibrationCallback(std::move(callback));
}

// Raw messages are the ones fed in through onMessage, before the inner interface turns them into
// the typed callbacks below.
void WebRtcStreamDataInterface::registerRawMessageCallback(zendel::oss::RawMessageCallback callback) {
  inner_->registerRawMessageCallback(std::move(callback));
}

void WebRtcStreamDataInterface::registerRgbCallback(zendel::oss::ImageCallback callback) {
  inner_->registerRgbCallback(std::move(callback));
}

void WebRtcStreamDataInterface::registerSlamCallback(zendel::oss::ImageCallback callback) {
  inner_->registerSlamCallback(std::move(callback));
}

void WebRtcStreamDataInterface::registerEtCallback(zendel::oss::ImageCallback callback) {
  inner_->registerEtCallback(std::move(callback));
}

void WebRtcStreamDataInterface::registerImuCallback(zendel::oss::MotionCallback callback) {
  inner_->registerImuCallback(std::move(callback));
}

void WebRtcStreamDataInterface::registerImuBatchCallback(zendel::oss::MotionBatchCallback callback) {
  inner_->registerImuBatchCallback(std::move(callback));
}

void WebRtcStreamDataInterface::registerMagnetometerCallback(zendel::oss::MotionCallback callback) {
  inner_->registerMagnetometerCallback(std::move(callback));
}

void WebRtcStreamDataInterface::registerAudioCallback(zendel::oss::AudioCallback callback) {
  inner_->registerAudioCallback(std::move(callback));
}

void WebRtcStreamDataInterface::registerWifiBeaconCallback(zendel::oss::WifiBeaconCallback callback) {
  inner_->registerWifiBeaconCallback(std::move(callback));
}

void WebRtcStreamDataInterface::registerGpsCallback(zendel::oss::GpsCallback callback) {
  inner_->registerGpsCallback(std::move(callback));
}

void WebRtcStreamDataInterface::registerPhoneLocationCallback(zendel::oss::GpsCallback callback) {
  inner_->registerPhoneLocationCallback(std::move(callback));
}

void WebRtcStreamDataInterface::registerBluetoothBeaconCallback(zendel::oss::BluetoothBeaconCallback callback) {
  inner_->registerBluetoothBeaconCallback(std::move(callback));
}

void WebRtcStreamDataInterface::registerPpgCallback(zendel::oss::PpgCallback callback) {
  inner_->registerPpgCallback(std::move(callback));
}

void WebRtcStreamDataInterface::registerTendrelBatchCallback(zendel::oss::TendrelBatchCallback callback) {
  inner_->registerTendrelBatchCallback(std::move(callback));
}

void WebRtcStreamDataInterface::registerBarometerCallback(zendel::oss::BarometerCallback callback) {
  inner_->registerBarometerCallback(std::move(callback));
}

void WebRtcStreamDataInterface::registerVioCallback(zendel::oss::VioCallback callback) {
  inner_->registerVioCallback(std::move(callback));
}

void WebRtcStreamDataInterface::registerVioHighFreqCallback(zendel::oss::VioHighFreqCallback callback) {
  inner_->registerVioHighFreqCallback(std::move(callback));
}

void WebRtcStreamDataInterface::registerEyeGazeCallback(zendel::oss::EyeGazeCallback callback) {
  inner_->registerEyeGazeCallback(std::move(callback));
}

void WebRtcStreamDataInterface::registerHandPoseCallback(zendel::oss::HandPoseCallback callback) {
  inner_->registerHandPoseCallback(std::move(callback));
}

void WebRtcStreamDataInterface::registerTimeDomainMappingCallback(zendel::oss::TimeDomainMappingCallback callback) {
  inner_->registerTimeDomainMappingCallback(std::move(callback));
}

// Clears every callback registered through the methods above, since all of them live only in the
// inner interface.
void WebRtcStreamDataInterface::clearCallbacks() {
  inner_->clearCallbacks();
}

// Queue sizes are stored only in the inner interface; the matching get method reads the same value
// back from it.
void WebRtcStreamDataInterface::setRgbQueueSize(std::size_t size) {
  inner_->setRgbQueueSize(size);
}

void WebRtcStreamDataInterface::setSlamQueueSize(std::size_t size) {
  inner_->setSlamQueueSize(size);
}

void WebRtcStreamDataInterface::setEtQueueSize(std::size_t size) {
  inner_->setEtQueueSize(size);
}

void WebRtcStreamDataInterface::setImuQueueSize(std::size_t size) {
  inner_->setImuQueueSize(size);
}

void WebRtcStreamDataInterface::setImuBatchQueueSize(std::size_t size) {
  inner_->setImuBatchQueueSize(size);
}

void WebRtcStreamDataInterface::setVioHighFreqQueueSize(std::size_t size) {
  inner_->setVioHighFreqQueueSize(size);
}

void WebRtcStreamDataInterface::setVioHighFreqBatchQueueSize(std::size_t size) {
  inner_->setVioHighFreqBatchQueueSize(size);
}

void WebRtcStreamDataInterface::setEyeGazeQueueSize(std::size_t size) {
  inner_->setEyeGazeQueueSize(size);
}

void WebRtcStreamDataInterface::setHandPoseQueueSize(std::size_t size) {
  inner_->setHandPoseQueueSize(size);
}

void WebRtcStreamDataInterface::setVioQueueSize(std::size_t size) {
  inner_->setVioQueueSize(size);
}

// Each getter returns what the inner interface holds, including any size set through the setters
// above.
std::size_t WebRtcStreamDataInterface::getRgbQueueSize() const {
  return inner_->getRgbQueueSize();
}

std::size_t WebRtcStreamDataInterface::getSlamQueueSize() const {
  return inner_->getSlamQueueSize();
}

std::size_t WebRtcStreamDataInterface::getEtQueueSize() const {
  return inner_->getEtQueueSize();
}

std::size_t WebRtcStreamDataInterface::getImuQueueSize() const {
  return inner_->getImuQueueSize();
}

std::size_t WebRtcStreamDataInterface::getImuBatchQueueSize() const {
  return inner_->getImuBatchQueueSize();
}

std::size_t WebRtcStreamDataInterface::getVioHighFreqQueueSize() const {
  return inner_->getVioHighFreqQueueSize();
}

std::size_t WebRtcStreamDataInterface::getVioHighFreqBatchQueueSize() const {
  return inner_->getVioHighFreqBatchQueueSize();
}

std::size_t WebRtcStreamDataInterface::getEyeGazeQueueSize() const {
  return inner_->getEyeGazeQueueSize();
}

std::size_t WebRtcStreamDataInterface::getHandPoseQueueSize() const {
  return inner_->getHandPoseQueueSize();
}

std::size_t WebRtcStreamDataInterface::getVioQueueSize() const {
  return inner_->getVioQueueSize();
}

// The counts reflect the messages handed to the inner interface through onMessage.
zendel::oss::StreamStatistics WebRtcStreamDataInterface::statistics() const {
  return inner_->statistics();
}

// Entry point for messages from the WebRTC client; when the inner object is not a handler, the
// message is dropped without any error.
void WebRtcStreamDataInterface::onMessage(const zendel::SharedMessage& message) {
  if (innerHandler_ != nullptr) {
    innerHandler_->onMessage(message);
  }
}

// Passes the end of the client connection on, so the inner interface sees it just as it would for
// its own transport; it is a no-op without a handler.
void WebRtcStreamDataInterface::onConnectionClosed() {
  if (innerHandler_ != nullptr) {
    innerHandler_->onConnectionClosed();
  }
}

// Acts only when the inner object is a StreamDataInterfaceImpl; for any other type, withdraw
// silently does nothing. The origin value is passed on unchanged.
void WebRtcStreamDataInterface::withdraw(std::uint64_t origin) {
  if (auto* const impl = dynamic_cast<vandra::streams::StreamDataInterfaceImpl*>(inner_.get())) {
    impl->withdraw(origin);
  }
}

}  // namespace tesri::sdk
