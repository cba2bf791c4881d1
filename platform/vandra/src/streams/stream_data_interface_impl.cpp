/*
 * Takes each message from a connection, writes it to the current recording if one was started, and
 * routes it by message type to a queued channel that hands decoded records to a registered
 * function object. A channel's payload is decoded only while that channel has a handler; otherwise
 * it is only verified, so malformed messages are still counted. Message-level counters live here,
 * while delivered, dropped and callback-error counts sit in counters_, which every channel shares.
 * Handlers are set through the register methods, and stopAllChannels and withdraw reach every
 * channel through forEachChannel. The device serial is taken from the first decoded calibration
 * that carries a non-empty one.
 */
#include "streams/stream_data_interface_impl.h"

#include <algorithm>
#include <stdexcept>

#include "transports/recording_file.h"

namespace vandra::streams {

namespace {

// Default queue sizes, in records.
constexpr std::size_t kImageQueue = 10;
// The constructor picks the capacity per channel: kImageQueue for the three camera streams,
// kImuQueue for single IMU samples, and kHighRateResultQueue for raw messages and high-frequency
// VIO poses.
constexpr std::size_t kImuQueue = 4000;
constexpr std::size_t kBatchQueue = 200;
constexpr std::size_t kResultQueue = 200;
constexpr std::size_t kHighRateResultQueue = 2000;
constexpr std::size_t kOtherQueue = 500;

}  // namespace

// Each channel gets a name and a record unit word, a capacity, and the shared counters_ and
// withdrawn_. Members are built in their declaration order, not in this list's order, so counters_
// and withdrawn_ must be declared before the channels to be valid when passed in.
StreamDataInterfaceImpl::StreamDataInterfaceImpl()
    : calibration_({"device calibration", "calibrations"}, kOtherQueue, counters_, withdrawn_),
      raw_({"raw messages", "messages"}, kHighRateResultQueue, counters_, withdrawn_),
      rgb_({"rgb", "frames"}, kImageQueue, counters_, withdrawn_),
      slam_({"slam", "frames"}, kImageQueue, counters_, withdrawn_),
      et_({"et", "frames"}, kImageQueue, counters_, withdrawn_),
      imu_({"imu", "samples"}, kImuQueue, counters_, withdrawn_),
      imuBatch_({"imu batch", "batches"}, kBatchQueue, counters_, withdrawn_),
      magnetometer_({"magnetometer", "samples"}, kOtherQueue, counters_, withdrawn_),
      audio_({"audio", "blocks"}, kOtherQueue, counters_, withdrawn_),
      wifi_({"wifi beacon", "beacons"}, kOtherQueue, counters_, withdrawn_),
      gps_({"gps", "samples"}, kOtherQueue, counters_, withdrawn_),
      phoneLocation_({"phone location", "samples"}, kOtherQueue, counters_, withdrawn_),
      bluetooth_({"bluetooth beacon", "beacons"}, kOtherQueue, counters_, withdrawn_),
      ppg_({"ppg", "samples"}, kOtherQueue, counters_, withdrawn_),
      tendrel_({"tendrel batch", "batches"}, kBatchQueue, counters_, withdrawn_),
      barometer_({"barometer", "samples"}, kOtherQueue, counters_, withdrawn_),
      vio_({"vio", "results"}, kResultQueue, counters_, withdrawn_),
      vioHighFreq_({"vio high freq", "poses"}, kHighRateResultQueue, counters_, withdrawn_),
      eyeGaze_({"eye gaze", "results"}, kResultQueue, counters_, withdrawn_),
      handPose_({"hand pose", "results"}, kResultQueue, counters_, withdrawn_),
      timeDomain_({"time domain mapping", "mappings"}, kOtherQueue, counters_, withdrawn_) {}

StreamDataInterfaceImpl::~StreamDataInterfaceImpl() {
  // Channels are stopped before the recording is closed. The close runs under recordingMutex_, so
  // it cannot overlap a write in onMessage.
  stopAllChannels();
  const std::lock_guard<std::mutex> lock(recordingMutex_);
  if (recording_) recording_->close();
}

// ---------------------------------------------------------------- receiving

void StreamDataInterfaceImpl::onMessage(const zendel::SharedMessage& message) {
  // Counted before any check, so unknown and malformed messages are included in messagesReceived.
  received_.fetch_add(1, std::memory_order_relaxed);
  // The lock is taken only once a recording was started: connections
  // delivering at once do not queue on it for nothing.
  if (recordingStarted_.load(std::memory_order_acquire)) {
    // recording_ is read again under the lock because recordToBrell may swap it at any moment.
    const std::lock_guard<std::mutex> lock(recordingMutex_);
    if (recording_) recording_->write(message);
  }
  // The raw channel sees every message before decoding, including unknown and malformed ones.
  // fetch_add returns the old value, so the first message pushed while a raw handler is set gets
  // index 0, the next 1.
  if (raw_.hasHandler()) {
    raw_.push(RawItem{message, rawIndex_.fetch_add(1, std::memory_order_relaxed)});
  }
  // Any exception thrown by a decoder or a push is caught here, so it never reaches the
  // connection.
  try {
    dispatch(message);
  } catch (const std::exception& error) {
    // Out of memory while copying a record, for example: the message is lost,
    // the connection goes on.
    malformed_.fetch_add(1, std::memory_order_relaxed);
    logDebug(std::string("message dropped: ") + error.what());
  }
}

void StreamDataInterfaceImpl::onConnectionClosed() {
  // Already queued records are still delivered; nothing else to do.
}

void StreamDataInterfaceImpl::dispatch(const zendel::SharedMessage& message) {
  using zendel::MessageType;
  // Unknown types are rejected before payloadOf looks at the message.
  if (!isDecodableType(message.id)) {
    unknownType_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  const auto payload = payloadOf(message);
  const std::uint8_t* const data = payload.first;
  const std::size_t size = payload.second;
  // An empty payload is counted as malformed before any decoder or verifier sees it.
  if (data == nullptr || size == 0) {
    malformed_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // A decoder that finds the payload malformed returns nothing; so does
  // verification for streams nobody listens to.
  auto countUnless = [this](bool ok) {
    if (!ok) malformed_.fetch_add(1, std::memory_order_relaxed);
  };
  // The first switch takes the types whose handling needs more than one decoder call; each case
  // returns. Every other type falls through to the second switch.
  switch (static_cast<MessageType>(message.id)) {
    case MessageType::FACTORY_CALIBRATION:
      handleCalibration(data, size);
      return;
    case MessageType::POV_CAMERA_FRAME:
      handleImage(rgb_, data, size);
      return;
    case MessageType::SLAM_CAMERA_FRAME:
      handleImage(slam_, data, size);
      return;
    case MessageType::ET_CAMERA_FRAME:
      handleImage(et_, data, size);
      return;
    case MessageType::IMU_EVENT:
      // An IMU message can feed both imu_ and imuBatch_. The magnetometer has no batch channel, so
      // it passes nullptr.
      handleMotion(imu_, &imuBatch_, data, size);
      return;
    case MessageType::MAG_EVENT:
      handleMotion(magnetometer_, nullptr, data, size);
      return;
    case MessageType::GNSS_EVENT:
      handleLocation(gps_, data, size);
      return;
    case MessageType::PHONE_LOCATION_DATA:
      handleLocation(phoneLocation_, data, size);
      return;
    default:
      break;
  }

  // Streams with one record type per message.
  auto deliver = [&](auto& channel, auto decode) {
    if (!channel.hasHandler()) {
      countUnless(verifyPayload(message.id, data, size));
      return;
    }
    auto decoded = decode(data, size);
    countUnless(decoded.has_value());
    if (decoded) channel.push(std::move(*decoded));
  };
  // Streams whose messages hold several records.
  auto deliverEach = [&](auto& channel, auto decode) {
    if (!channel.hasHandler()) {
      countUnless(verifyPayload(message.id, data, size));
      return;
    }
    auto decoded = decode(data, size);
    countUnless(decoded.has_value());
    if (!decoded) return;
    // The move iterators plus the identity transform push each element of the decoded container as
    // its own record.
    channel.pushEach(std::make_move_iterator(decoded->begin()), std::make_move_iterator(decoded->end()),
                     [](auto&& record) { return std::move(record); });
  };

  switch (static_cast<MessageType>(message.id)) {
    case MessageType::AUDIO_REC_DATA: deliver(audio_, decodeAudio); break;
    case MessageType::BARO_EVENT: deliver(barometer_, decodeBarometer); break;
    case MessageType::PPG_EVENT: deliver(ppg_, decodePpg); break;
    case MessageType::EMG_IMU_BATCH: deliver(tendrel_, decodeTendrelBatch); break;
    case MessageType::MP_ET_RESULT: deliver(eyeGaze_, decodeEyeGaze); break;
    case MessageType::MP_HT_RESULT: deliver(handPose_, decodeHandTracking); break;
    case MessageType::MP_VIO_RESULT: deliver(vio_, decodeVioResult); break;
    case MessageType::TIME_DOMAIN_MAPPING_EVENT: deliver(timeDomain_, decodeTimeDomainMapping); break;
    case MessageType::BLE_BEACONS: deliverEach(bluetooth_, decodeBluetoothBeacons); break;
    case MessageType::WIFI_BEACONS: deliverEach(wifi_, decodeWifiBeacons); break;
    case MessageType::MP_VIO_HIGH_FREQUENCY_POSE: deliverEach(vioHighFreq_, decodeVioPoses); break;
    // Types that pass isDecodableType but have no case in either switch are counted as unknown.
    default: unknownType_.fetch_add(1, std::memory_order_relaxed); break;
  }
}

void StreamDataInterfaceImpl::handleCalibration(const std::uint8_t* data, std::size_t size) {
  // Decoded, also without a function object, for the device serial that comes
  // with it and to count a malformed one; a device sends the same calibration
  // again and again, and a payload equal to the last one decoded whole would
  // give the same serial and the same verdict, so without a function object
  // it is not decoded again.
  const bool wanted = calibration_.hasHandler();
  // The early return is taken only when there is no handler. With a handler, every copy is decoded
  // and delivered, even one identical to the last.
  if (!wanted && isLastCalibration(data, size)) return;
  auto decoded = decodeCalibration(data, size);
  if (!decoded) {
    malformed_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // Only a payload that decoded is remembered, so each copy of a malformed calibration is decoded
  // again and counted again.
  rememberCalibration(data, size);
  // The first non-empty serial wins; later calibrations never replace it. The release store pairs
  // with the acquire load in deviceSerial, so a reader that sees serialKnown_ set also sees
  // serial_ fully written. The check is repeated under serialMutex_ so two threads cannot both
  // assign.
  if (!serialKnown_.load(std::memory_order_acquire) && !decoded->deviceSerial.empty()) {
    const std::lock_guard<std::mutex> lock(serialMutex_);
    if (!serialKnown_.load(std::memory_order_relaxed)) {
      serial_ = decoded->deviceSerial;
      serialKnown_.store(true, std::memory_order_release);
    }
  }
  if (wanted) calibration_.push(std::move(decoded->calibration));
}

bool StreamDataInterfaceImpl::isLastCalibration(const std::uint8_t* data, std::size_t size) const {
  const std::lock_guard<std::mutex> lock(calibrationMutex_);
  // The sizes are compared first, so std::equal never reads past the end of lastCalibration_.
  return lastCalibration_.size() == size && std::equal(data, data + size, lastCalibration_.begin());
}

void StreamDataInterfaceImpl::rememberCalibration(const std::uint8_t* data, std::size_t size) {
  const std::lock_guard<std::mutex> lock(calibrationMutex_);
  // Equality is checked again under the lock, so a repeated payload leaves the stored copy
  // untouched instead of reassigning it.
  if (lastCalibration_.size() == size && std::equal(data, data + size, lastCalibration_.begin())) return;
  lastCalibration_.assign(data, data + size);
}

void StreamDataInterfaceImpl::handleImage(StreamChannel<ImageItem>& channel, const std::uint8_t* data,
                                          std::size_t size) {
  if (!channel.hasHandler()) {
    if (!verifyPayload(zendel::toCode(zendel::MessageType::POV_CAMERA_FRAME), data, size)) {
      malformed_.fetch_add(1, std::memory_order_relaxed);
    }
    return;
  }
  auto decoded = decodeImage(data, size);
  if (!decoded) {
    malformed_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // The decoded image is moved into the item; the record travels with it.
  channel.push(ImageItem(std::move(decoded->image), decoded->record));
}

void StreamDataInterfaceImpl::handleMotion(MotionChannel& single, StreamChannel<MotionBatch>* batch,
                                           const std::uint8_t* data, std::size_t size) {
  const bool wantSingle = single.hasHandler();
  // batch is null for the magnetometer, so wantBatch is false there.
  const bool wantBatch = batch != nullptr && batch->hasHandler();
  if (!wantSingle && !wantBatch) {
    if (!verifyPayload(zendel::toCode(zendel::MessageType::IMU_EVENT), data, size)) {
      malformed_.fetch_add(1, std::memory_order_relaxed);
    }
    return;
  }
  // The payload is decoded once, even when both channels want it.
  auto decoded = decodeMotionBatch(data, size);
  if (!decoded) {
    malformed_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (wantSingle) {
    const std::string& label = decoded->label;
    // Each sample is copied into a MotionItem with the shared label. This has to happen before the
    // batch is moved on the next line, which empties decoded->samples.
    single.pushEach(decoded->samples.begin(), decoded->samples.end(),
                    [&label](const dp::MotionData& sample) { return MotionItem{sample, label}; });
  }
  if (wantBatch) batch->push(std::move(*decoded));
}

void StreamDataInterfaceImpl::handleLocation(StreamChannel<dp::GpsData>& channel, const std::uint8_t* data,
                                             std::size_t size) {
  if (!channel.hasHandler()) {
    if (!verifyPayload(zendel::toCode(zendel::MessageType::GNSS_EVENT), data, size)) {
      malformed_.fetch_add(1, std::memory_order_relaxed);
    }
    return;
  }
  auto decoded = decodeLocation(data, size);
  if (!decoded) {
    malformed_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // Unlike images and motion data, the decoded location is pushed as is.
  channel.push(std::move(*decoded));
}

// ---------------------------------------------------------------- identity, recording

const std::string& StreamDataInterfaceImpl::deviceSerial() const {
  // A function-local static, so the returned reference stays valid after the call. It is returned
  // until a serial is known.
  static const std::string kUnknown;
  return serialKnown_.load(std::memory_order_acquire) ? serial_ : kUnknown;
}

void StreamDataInterfaceImpl::recordToBrell(std::string path) {
  // A path containing a NUL throws invalid_argument before any file is opened.
  if (path.find('\0') != std::string::npos) {
    throw std::invalid_argument("recording path holds a NUL character");
  }
  std::string error;
  std::shared_ptr<transports::RecordingWriter> writer = transports::RecordingWriter::open(path, error);
  // If open fails, a runtime_error carries the writer's error text, and any current recording
  // keeps running.
  if (!writer) throw std::runtime_error("cannot record to \"" + path + "\": " + error);
  std::shared_ptr<transports::RecordingWriter> previous;
  {
    const std::lock_guard<std::mutex> lock(recordingMutex_);
    // The writer swap and the flag are set under one lock, so onMessage sees either the old writer
    // or the new one. The old writer is closed after the lock is released, so incoming messages do
    // not wait on the close.
    previous = std::exchange(recording_, std::move(writer));
    recordingStarted_.store(true, std::memory_order_release);
  }
  if (previous) previous->close();
}

// ---------------------------------------------------------------- registration

void StreamDataInterfaceImpl::registerDeviceCalibrationCallback(zendel::oss::DeviceCalibrationCallback callback) {
  // The register methods store the callback as the channel handler. Where the channel's record
  // type differs from the callback's arguments, a wrapping lambda unpacks the record.
  calibration_.setHandler([cb = std::move(callback)](velkin::tools::calibration::DeviceCalibration&& c) {
    cb(std::move(c));
  });
}

void StreamDataInterfaceImpl::registerRawMessageCallback(zendel::oss::RawMessageCallback callback) {
  // The callback receives the message and the index assigned in onMessage.
  raw_.setHandler([cb = std::move(callback)](RawItem&& item) { cb(item.message, item.index); });
}

void StreamDataInterfaceImpl::registerRgbCallback(zendel::oss::ImageCallback callback) {
  rgb_.setHandler(std::move(callback));
}

void StreamDataInterfaceImpl::registerSlamCallback(zendel::oss::ImageCallback callback) {
  slam_.setHandler(std::move(callback));
}

void StreamDataInterfaceImpl::registerEtCallback(zendel::oss::ImageCallback callback) {
  et_.setHandler(std::move(callback));
}

void StreamDataInterfaceImpl::registerImuCallback(zendel::oss::MotionCallback callback) {
  imu_.setHandler(std::move(callback));
}

void StreamDataInterfaceImpl::registerImuBatchCallback(zendel::oss::MotionBatchCallback callback) {
  // The samples are moved into the callback; the label is passed alongside them.
  imuBatch_.setHandler(
      [cb = std::move(callback)](MotionBatch&& batch) { cb(std::move(batch.samples), batch.label); });
}

void StreamDataInterfaceImpl::registerMagnetometerCallback(zendel::oss::MotionCallback callback) {
  magnetometer_.setHandler(std::move(callback));
}

void StreamDataInterfaceImpl::registerAudioCallback(zendel::oss::AudioCallback callback) {
  audio_.setHandler([cb = std::move(callback)](AudioBlock&& block) {
    // The sample data and its record are paired into one argument; the channel count and sample
    // rate follow.
    cb(std::make_pair(std::move(block.data), std::move(block.record)), block.channelCount, block.sampleRate);
  });
}

void StreamDataInterfaceImpl::registerWifiBeaconCallback(zendel::oss::WifiBeaconCallback callback) {
  wifi_.setHandler(std::move(callback));
}

void StreamDataInterfaceImpl::registerGpsCallback(zendel::oss::GpsCallback callback) {
  gps_.setHandler(std::move(callback));
}

void StreamDataInterfaceImpl::registerPhoneLocationCallback(zendel::oss::GpsCallback callback) {
  phoneLocation_.setHandler(std::move(callback));
}

void StreamDataInterfaceImpl::registerBluetoothBeaconCallback(zendel::oss::BluetoothBeaconCallback callback) {
  bluetooth_.setHandler(std::move(callback));
}

void StreamDataInterfaceImpl::registerPpgCallback(zendel::oss::PpgCallback callback) {
  ppg_.setHandler(std::move(callback));
}

void StreamDataInterfaceImpl::registerTendrelBatchCallback(zendel::oss::TendrelBatchCallback callback) {
  tendrel_.setHandler([cb = std::move(callback)](TendrelBatchWithConfiguration&& item) {
    // The batch is moved; the configuration that came with it is passed alongside.
    cb(std::move(item.batch), item.configuration);
  });
}

void StreamDataInterfaceImpl::registerBarometerCallback(zendel::oss::BarometerCallback callback) {
  barometer_.setHandler(std::move(callback));
}

void StreamDataInterfaceImpl::registerVioCallback(zendel::oss::VioCallback callback) {
  vio_.setHandler(std::move(callback));
}

void StreamDataInterfaceImpl::registerVioHighFreqCallback(zendel::oss::VioHighFreqCallback callback) {
  vioHighFreq_.setHandler(std::move(callback));
}

void StreamDataInterfaceImpl::registerEyeGazeCallback(zendel::oss::EyeGazeCallback callback) {
  eyeGaze_.setHandler(std::move(callback));
}

void StreamDataInterfaceImpl::registerHandPoseCallback(zendel::oss::HandPoseCallback callback) {
  handPose_.setHandler(std::move(callback));
}

void StreamDataInterfaceImpl::registerTimeDomainMappingCallback(zendel::oss::TimeDomainMappingCallback callback) {
  timeDomain_.setHandler([cb = std::move(callback)](TimeDomainMapping&& m) {
    // Both nanosecond timestamps are converted to long for the callback; the sequence is passed as
    // is.
    cb(static_cast<long>(m.localTimestampNs), static_cast<long>(m.deviceTimestampNs), m.sequence);
  });
}

// Takes the same step as the destructor, stopping every channel.
void StreamDataInterfaceImpl::clearCallbacks() { stopAllChannels(); }

template <typename Visit>
void StreamDataInterfaceImpl::forEachChannel(Visit visit) {
  visit(calibration_);
  visit(raw_);
  visit(rgb_);
  visit(slam_);
  visit(et_);
  visit(imu_);
  visit(imuBatch_);
  visit(magnetometer_);
  visit(audio_);
  visit(wifi_);
  visit(gps_);
  visit(phoneLocation_);
  visit(bluetooth_);
  visit(ppg_);
  visit(tendrel_);
  visit(barometer_);
  visit(vio_);
  visit(vioHighFreq_);
  visit(eyeGaze_);
  visit(handPose_);
  visit(timeDomain_);
}

void StreamDataInterfaceImpl::stopAllChannels() {
  forEachChannel([](auto& channel) { channel.stop(); });
}

void StreamDataInterfaceImpl::withdraw(OriginId origin) {
  // The origin is first added to the withdrawn_ set that all channels share from construction,
  // then each channel is told about it.
  withdrawn_->add(origin);
  forEachChannel([origin](auto& channel) { channel.withdraw(origin); });
}

zendel::oss::StreamStatistics StreamDataInterfaceImpl::statistics() const {
  zendel::oss::StreamStatistics s;
  // Each counter is loaded on its own, so the fields can come from slightly different moments
  // while messages keep arriving.
  s.messagesReceived = received_.load();
  s.messagesMalformed = malformed_.load();
  s.messagesUnknownType = unknownType_.load();
  s.recordsDelivered = counters_->delivered.load();
  s.recordsDropped = counters_->dropped.load();
  s.callbackErrors = counters_->callbackErrors.load();
  return s;
}

}  // namespace vandra::streams

namespace zendel::oss {

IOssStreamDataInterface::~IOssStreamDataInterface() = default;

// The flag is ignored. Every instance is built the same way, and images are decoded only for a
// channel that has a handler.
std::shared_ptr<IOssStreamDataInterface> IOssStreamDataInterface::create(bool /*enableImageDecoding*/) {
  return std::make_shared<vandra::streams::StreamDataInterfaceImpl>();
}

}  // namespace zendel::oss
