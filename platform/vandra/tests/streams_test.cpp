// Payload codec, stream channels, stream data interface and message source.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "eventually.h"
#include "streams/message_source.h"
#include "streams/payload_codec.h"
#include "streams/simulated_messages.h"
#include "streams/stream_channel.h"
#include "zendel/oss/flatbuffer_oss_converter.h"
#include "zendel/oss/stream_data_interface.h"
#include "zendel/oss/zendel_handler.h"

namespace {

using namespace vandra::streams;
using namespace std::chrono_literals;
using vandra::test_support::eventually;

// Copies the payload bytes payloadOf exposes into an owned vector, so tests can compare or cut
// them.
std::vector<std::uint8_t> bytesOf(const zendel::SharedMessage& message) {
  const auto [data, size] = payloadOf(message);
  return std::vector<std::uint8_t>(data, data + size);
}


// One instance per entry simStreams returns, named by that entry's name.
class SimulatedStreams : public ::testing::TestWithParam<SimStreamInfo> {};

TEST_P(SimulatedStreams, PayloadVerifiesAndEveryCutIsRejectedOrRead) {
  const SimStreamInfo info = GetParam();
  const zendel::SharedMessage message = makeSimulatedMessage(info.stream, 3, 2, 5'000'000'000, "SER");
  // The message id must be the code of the stream's type, and the timestamp passed in must be kept
  // as given.
  EXPECT_EQ(message.id, zendel::toCode(info.type));
  EXPECT_EQ(message.timestampNs, 5'000'000'000);
  const auto bytes = bytesOf(message);
  ASSERT_TRUE(verifyPayload(message.id, bytes.data(), bytes.size()));
  // A missing payload must fail verification.
  EXPECT_FALSE(verifyPayload(message.id, nullptr, 0));
  // Any prefix is either rejected or read without touching memory past it.
  for (std::size_t cut = 0; cut < bytes.size(); cut += std::max<std::size_t>(1, bytes.size() / 200)) {
    const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    (void)verifyPayload(message.id, prefix.empty() ? nullptr : prefix.data(), prefix.size());
  }
}

TEST_P(SimulatedStreams, ContentIsDeterministic) {
  const SimStreamInfo info = GetParam();
  // Equal arguments must give identical bytes, so simulated content depends on its arguments
  // alone.
  EXPECT_EQ(bytesOf(makeSimulatedMessage(info.stream, 9, 4, 1, "A")),
            bytesOf(makeSimulatedMessage(info.stream, 9, 4, 1, "A")));
}

INSTANTIATE_TEST_SUITE_P(AllStreams, SimulatedStreams, ::testing::ValuesIn(simStreams()),
                         [](const ::testing::TestParamInfo<SimStreamInfo>& info) { return std::string(info.param.name); });

TEST(PayloadCodec, MotionRoundTrip) {
  dp::MotionData sample;
  sample.accel_valid = true;
  sample.temperature = 21.5;
  sample.capture_timestamp_ns = -7;
  sample.accel_msec2 = {1.0F, 2.0F, 3.0F};
  sample.mag_tesla = {4.0F, 5.0F, 6.0F};
  // Two copies of one sample go into a labelled batch. The label and every field set must come
  // back, and gyro_valid, which is left at its default, decodes false.
  const Bytes payload = encodeMotionBatch("imu-right", {sample, sample});
  const auto decoded = decodeMotionBatch(payload.data(), payload.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->label, "imu-right");
  ASSERT_EQ(decoded->samples.size(), 2U);
  EXPECT_TRUE(decoded->samples[1].accel_valid);
  EXPECT_FALSE(decoded->samples[1].gyro_valid);
  EXPECT_EQ(decoded->samples[1].capture_timestamp_ns, -7);
  EXPECT_EQ(decoded->samples[1].mag_tesla, sample.mag_tesla);
}

TEST(PayloadCodec, HandsAndOptionalNormalsRoundTrip) {
  mps::HandTrackingResult result;
  result.tracking_timestamp = std::chrono::microseconds(42);
  mps::HandTrackingResult::OneSide hand;
  hand.confidence = 0.5;
  // Only confidence and landmark 20 are set on the right hand. The left hand and the
  // wrist-and-palm normal stay unset and must decode as absent.
  hand.landmark_positions_device[20] = Eigen::Vector3d(1.0, 2.0, 3.0);
  result.right_hand = hand;
  const Bytes payload = encodeHandTracking(result);
  const auto decoded = decodeHandTracking(payload.data(), payload.size());
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded->left_hand);
  ASSERT_TRUE(decoded->right_hand);
  EXPECT_FALSE(decoded->right_hand->wrist_and_palm_normal_device);
  EXPECT_EQ(decoded->right_hand->landmark_positions_device[20], Eigen::Vector3d(1.0, 2.0, 3.0));
  EXPECT_EQ(decoded->tracking_timestamp.count(), 42);
}

TEST(PayloadCodec, PayloadAtAMisalignedAddressDecodes) {
  const auto bytes = bytesOf(makeSimulatedMessage(SimStream::Imu, 1, 0, 1, "S"));
  std::vector<std::uint8_t> shifted(bytes.size() + 4);
  // Copying the payload to offset 4 of a new buffer moves it off its first address, and decoding
  // must still work there. The simulated IMU message carries 10 samples.
  std::copy(bytes.begin(), bytes.end(), shifted.begin() + 4);
  const auto decoded = decodeMotionBatch(shifted.data() + 4, bytes.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->samples.size(), 10U);
}

TEST(PayloadCodec, PayloadOfAnotherTableIsRejected) {
  const auto barometer = bytesOf(makeSimulatedMessage(SimStream::Barometer, 1, 0, 1, "S"));
  // Sixty-four bytes of 0xA5 must be refused as either table, while a genuine barometer payload
  // still decodes.
  const Bytes garbage(64, 0xA5);
  EXPECT_FALSE(decodeVioResult(garbage.data(), garbage.size()));
  EXPECT_FALSE(decodeCalibration(garbage.data(), garbage.size()));
  EXPECT_TRUE(decodeBarometer(barometer.data(), barometer.size()));
}

TEST(PayloadCodec, CalibrationWithBrokenJsonIsRejected) {
  // The calibration payload wraps a serial and JSON text. Broken JSON fails the whole decode, and
  // the simulated calibration has four cameras.
  const Bytes payload = encodeCalibration("S", "{not json");
  EXPECT_FALSE(decodeCalibration(payload.data(), payload.size()));
  const Bytes ok = encodeCalibration("S", simulatedCalibrationJson("S"));
  const auto decoded = decodeCalibration(ok.data(), ok.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->deviceSerial, "S");
  EXPECT_EQ(decoded->calibration.cameras.size(), 4U);
}

// ---------------------------------------------------------------- channels

TEST(StreamChannel, FullQueueDropsOldest) {
  auto shared = std::make_shared<ChannelCounters>();
  ChannelCounters& counters = *shared;
  // Capacity 3. The handler blocks on its first value until release is set, so pushed values pile
  // up behind it.
  StreamChannel<int> channel("test", 3, shared);
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::vector<int> seen;
  channel.setHandler([&](int&& value) {
    std::unique_lock<std::mutex> lock(mutex);
    seen.push_back(value);
    released.wait(lock, [&] { return release; });
  });
  channel.push(0);
  // Waiting until 0 is inside the handler makes sure it has left the queue before the ten pushes.
  ASSERT_TRUE(eventually([&] {
    const std::lock_guard<std::mutex> lock(mutex);
    return seen.size() == 1;
  }));
  // Ten pushes into a queue of 3 while 0 is held: each push beyond capacity drops the oldest, so 7
  // are dropped and 8, 9 and 10 stay.
  for (int i = 1; i <= 10; ++i) channel.push(int(i));
  EXPECT_EQ(counters.dropped.load(), 7U);
  {
    const std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  released.notify_all();
  // Four deliveries: 0 and then the three kept values, in order.
  ASSERT_TRUE(eventually([&] { return counters.delivered.load() == 4; }));
  const std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(seen, (std::vector<int>{0, 8, 9, 10}));
}

TEST(StreamChannel, PacedSourceWaitsForRoomAndCountsUntilHandedOver) {
  auto counters = std::make_shared<ChannelCounters>();
  // Capacity 2 with a handler that sleeps 1 ms per value is much slower than the push loop. Even
  // so, the test requires that no value is dropped.
  StreamChannel<int> channel("test", 2, counters);
  std::mutex mutex;
  std::vector<int> seen;
  channel.setHandler([&](int&& value) {
    std::this_thread::sleep_for(1ms);
    const std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(value);
  });
  const auto pacing = std::make_shared<PacedSource>();
  std::thread source([&] {
    // With this origin on the pushing thread tied to pacing, a push waits for room instead of
    // dropping the oldest.
    const DeliveryOrigin origin(DeliveryOrigin::fresh(), &pacing);
    for (int i = 0; i < 50; ++i) channel.push(int(i));
  });
  source.join();
  // waitHandedOver must report true once all 50 values have reached the handler, in push order.
  EXPECT_TRUE(pacing->waitHandedOver());
  EXPECT_EQ(counters->dropped.load(), 0U);
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[i] = i;
  const std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(seen, expected);
}

TEST(StreamChannel, CancelEndsThePacedSourcesWaits) {
  auto counters = std::make_shared<ChannelCounters>();
  // Capacity 1, and every handler call blocks until release, so the third push has to wait for
  // room.
  StreamChannel<int> channel("test", 1, counters);
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<int> calls{0};
  channel.setHandler([&](int&&) {
    ++calls;
    std::unique_lock<std::mutex> lock(mutex);
    released.wait(lock, [&] { return release; });
  });
  const auto pacing = std::make_shared<PacedSource>();
  std::atomic<int> pushed{0};
  std::thread source([&] {
    const DeliveryOrigin origin(DeliveryOrigin::fresh(), &pacing);
    for (int i = 0; i < 10; ++i) {
      channel.push(int(i));
      ++pushed;
    }
  });
  // One record in the callback, one queued, the third waits for room.
  ASSERT_TRUE(eventually([&] { return calls.load() == 1 && pushed.load() == 2; }));
  // Cancelling releases the push that waits for room, and the source's later pushes give up rather
  // than wait.
  pacing->cancel();
  source.join();  // the waiting push and the rest give up
  // Two values are still undelivered, so waitHandedOver reports false after the cancel.
  EXPECT_FALSE(pacing->waitHandedOver());
  {
    const std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  released.notify_all();
  // Only the value in the handler and the queued one are delivered. The cancelled pushes are not
  // counted as dropped, and handover then succeeds.
  ASSERT_TRUE(eventually([&] { return counters->delivered.load() == 2; }));
  EXPECT_TRUE(pacing->waitHandedOver());
  EXPECT_EQ(counters->dropped.load(), 0U);
}

// A record handed to its callback in parts, the way motion samples travel
// with their shared label.
struct LabelledValue {
  int value;
  std::shared_ptr<const std::string> label;
  // Called on an rvalue record, it splits the record into its value and the dereferenced label for
  // the two-argument callback.
  void deliverTo(const std::function<void(int, const std::string&)>& callback) && { callback(value, *label); }
};

TEST(StreamChannel, CallsAPartsCallbackThroughTheRecordAndTellsWhetherOneIsSet) {
  auto counters = std::make_shared<ChannelCounters>();
  // The second template argument sets the callback type, and the channel calls it through each
  // record's deliverTo.
  StreamChannel<LabelledValue, std::function<void(int, const std::string&)>> channel("test", 100, counters);
  EXPECT_FALSE(channel.hasHandler());
  // This record is pushed before any handler exists, so it never shows up in seen.
  channel.push(LabelledValue{0, std::make_shared<const std::string>("dropped")});  // no callback: not kept
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> seen;
  channel.setHandler([&](int value, const std::string& label) {
    const std::lock_guard<std::mutex> lock(mutex);
    seen.emplace_back(value, label);
  });
  EXPECT_TRUE(channel.hasHandler());
  const auto label = std::make_shared<const std::string>("imu-left");
  std::vector<int> values{1, 2, 3};
  // pushEach builds a record from each value with the given function and pushes it, so all three
  // records share one label.
  channel.pushEach(values.begin(), values.end(), [&](int v) { return LabelledValue{v, label}; });
  ASSERT_TRUE(eventually([&] { return counters->delivered.load() == 3; }));
  channel.stop();
  EXPECT_FALSE(channel.hasHandler());
  const std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{1, "imu-left"}, {2, "imu-left"}, {3, "imu-left"}}));
  // Once delivered and stopped, the channel keeps no copy of the label, leaving the local pointer
  // as its only owner.
  EXPECT_EQ(label.use_count(), 1);
}

TEST(StreamChannel, ThrowingHandlerIsCountedAndDeliveryGoesOn) {
  auto shared = std::make_shared<ChannelCounters>();
  ChannelCounters& counters = *shared;
  StreamChannel<int> channel("test", 100, shared);
  std::atomic<int> calls{0};
  // Even values throw. The channel counts each throw in callbackErrors and goes on with the next
  // value.
  channel.setHandler([&](int&& value) {
    ++calls;
    if (value % 2 == 0) throw std::runtime_error("even");
  });
  for (int i = 0; i < 10; ++i) channel.push(int(i));
  ASSERT_TRUE(eventually([&] { return calls.load() == 10; }));
  ASSERT_TRUE(eventually([&] { return counters.callbackErrors.load() == 5; }));
  // delivered counts only calls that returned normally: the five odd values of 0 to 9.
  EXPECT_EQ(counters.delivered.load(), 5U);
}

TEST(StreamChannel, StopFromInsideTheHandlerDoesNotDeadlock) {
  auto counters = std::make_shared<ChannelCounters>();
  auto channel = std::make_unique<StreamChannel<int>>("test", 10, counters);
  std::atomic<bool> done{false};
  channel->setHandler([&](int&&) {
    // stop is called on the processor thread itself and must return without waiting for that
    // thread.
    channel->stop();
    done = true;
  });
  channel->push(1);
  ASSERT_TRUE(eventually([&] { return done.load(); }));
  // Destroying the channel after its handler stopped it must also return.
  channel.reset();
}

TEST(StreamChannel, RestartFromInsideTheHandlerLeavesOneProcessor) {
  auto counters = std::make_shared<ChannelCounters>();
  std::mutex mutex;
  std::vector<int> seen;
  std::atomic<bool> restarted{false};
  std::function<void(int&&)> second = [&](int&& value) {
    const std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(value);
  };
  StreamChannel<int> channel("test", 1000, counters);  // stopped before the state above goes
  // The first handler stops the channel and installs the second from inside the processor. Exactly
  // one processor may run afterwards, so 1 to 200 arrive once each and in order.
  channel.setHandler([&](int&&) {
    channel.stop();
    channel.setHandler(second);
    restarted = true;
  });
  channel.push(0);
  ASSERT_TRUE(eventually([&] { return restarted.load(); }));
  for (int i = 1; i <= 200; ++i) channel.push(int(i));
  ASSERT_TRUE(eventually([&] {
    const std::lock_guard<std::mutex> lock(mutex);
    return seen.size() == 200;
  }));
  // The pause gives a second processor, if one were running, time to deliver extra copies before
  // the count is checked again.
  std::this_thread::sleep_for(20ms);
  const std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(seen.size(), 200U);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i + 1);
}

// ---------------------------------------------------------------- interface and source

TEST(StreamDataInterface, StreamsEveryKindAndTakesTheSerial) {
  auto interface = zendel::oss::IOssStreamDataInterface::create(false);
  // The interface is also an IZendelHandler, and messages are fed in through it as a transport
  // would.
  auto handler = std::dynamic_pointer_cast<zendel::IZendelHandler>(interface);
  ASSERT_TRUE(handler);
  std::atomic<int> imu{0};
  std::atomic<int> images{0};
  std::atomic<int> raw{0};
  interface->registerImuCallback([&](dp::MotionData&&, const std::string& label) {
    EXPECT_EQ(label, "imu-left");
    ++imu;
  });
  interface->registerRgbCallback([&](std::pair<dp::ImageData, dp::ImageDataRecord>&& image) {
    EXPECT_TRUE(image.first.pixel_frame);
    ++images;
  });
  interface->registerRawMessageCallback([&](const zendel::SharedMessage&, unsigned long) { ++raw; });
  // Raised to 100 so no image is dropped while the callbacks run.
  interface->setRgbQueueSize(100);
  MessageSourceConfig config;
  config.deviceSerial = "SIM2-CPP";
  // Non-realtime with 500 ms of simulated time runs quickly. The test expects it to yield 500 IMU
  // samples labelled imu-left and 5 RGB images.
  config.realtime = false;
  config.duration = std::chrono::milliseconds(500);
  MessageSource source(config, [&](const zendel::SharedMessage& m) { handler->onMessage(m); });
  source.start();
  ASSERT_TRUE(source.waitFinished(10s));
  const auto sent = source.messagesSent();
  // The raw callback must see every message the source sent.
  ASSERT_TRUE(eventually([&] { return raw.load() == static_cast<int>(sent); }));
  ASSERT_TRUE(eventually([&] { return imu.load() == 500 && images.load() == 5; }));
  // The serial is taken from the streamed messages and matches the source's configured serial.
  EXPECT_EQ(interface->deviceSerial(), "SIM2-CPP");
  interface->clearCallbacks();
  // Statistics are still readable after the callbacks are cleared: every message received and none
  // malformed.
  const auto stats = interface->statistics();
  EXPECT_EQ(stats.messagesReceived, sent);
  EXPECT_EQ(stats.messagesMalformed, 0U);
}

TEST(StreamDataInterface, MalformedUnknownAndEmptyAreCounted) {
  auto interface = zendel::oss::IOssStreamDataInterface::create(false);
  auto handler = std::dynamic_pointer_cast<zendel::IZendelHandler>(interface);
  // Four messages: garbage and an empty payload for IMU, an id with no known type, and a barometer
  // message with no payload. All four count as received; the three bad known ones count as
  // malformed, and the unknown id only as unknown type.
  handler->onMessage(zendel::SharedMessage(zendel::toCode(zendel::MessageType::IMU_EVENT), Bytes{1, 2, 3}, 0));
  handler->onMessage(zendel::SharedMessage(zendel::toCode(zendel::MessageType::IMU_EVENT), Bytes{}, 0));
  handler->onMessage(zendel::SharedMessage(0x1234, Bytes{1}, 0));
  zendel::SharedMessage noPayload;
  noPayload.id = zendel::toCode(zendel::MessageType::BARO_EVENT);
  handler->onMessage(noPayload);
  const auto stats = interface->statistics();
  EXPECT_EQ(stats.messagesReceived, 4U);
  EXPECT_EQ(stats.messagesMalformed, 3U);
  EXPECT_EQ(stats.messagesUnknownType, 1U);
}

TEST(StreamDataInterface, RepeatedCalibrationsGiveTheSameVerdictsWithOrWithoutCallback) {
  auto interface = zendel::oss::IOssStreamDataInterface::create(false);
  auto handler = std::dynamic_pointer_cast<zendel::IZendelHandler>(interface);
  const auto code = zendel::toCode(zendel::MessageType::FACTORY_CALIBRATION);
  const Bytes broken = encodeCalibration("SIM2-CAL", "{not json");
  const Bytes good = encodeCalibration("SIM2-CAL", simulatedCalibrationJson("SIM2-CAL"));
  // Each broken calibration is counted as malformed and sets no serial.
  for (int i = 0; i < 3; ++i) {
    handler->onMessage(zendel::SharedMessage(code, broken, 0));
  }
  EXPECT_EQ(interface->deviceSerial(), "");
  // The first good calibration sets the serial. The broken ones that follow leave it in place and
  // are each counted, so the total is 3 + 3 = 6 malformed.
  for (int i = 0; i < 3; ++i) {
    handler->onMessage(zendel::SharedMessage(code, good, 0));
    handler->onMessage(zendel::SharedMessage(code, broken, 0));
  }
  EXPECT_EQ(interface->deviceSerial(), "SIM2-CAL");
  EXPECT_EQ(interface->statistics().messagesMalformed, 6U);
  // The calibration seen before is decoded again for a function object.
  std::atomic<int> calibrations{0};
  std::atomic<std::size_t> cameras{0};
  // Registered only after calibrations were seen, so it receives only the two good ones sent
  // afterwards, each with four cameras.
  interface->registerDeviceCalibrationCallback([&](velkin::tools::calibration::DeviceCalibration&& calibration) {
    cameras = calibration.cameras.size();
    ++calibrations;
  });
  handler->onMessage(zendel::SharedMessage(code, good, 0));
  handler->onMessage(zendel::SharedMessage(code, good, 0));
  ASSERT_TRUE(eventually([&] { return calibrations.load() == 2; }));
  EXPECT_EQ(cameras.load(), 4U);
  interface->clearCallbacks();
  // Good calibrations add nothing to the malformed count.
  EXPECT_EQ(interface->statistics().messagesMalformed, 6U);
}

TEST(StreamDataInterface, LastOwnerDroppedInsideACallback) {
  std::shared_ptr<zendel::oss::IOssStreamDataInterface> interface = zendel::oss::IOssStreamDataInterface::create(false);
  std::shared_ptr<zendel::IZendelHandler> handler = std::dynamic_pointer_cast<zendel::IZendelHandler>(interface);
  std::atomic<bool> pushed{false};
  std::atomic<bool> done{false};
  // The callback runs on the interface's processor thread, while the test thread keeps both
  // pointers until pushed is set.
  interface->registerBarometerCallback([&](dp::BarometerData&&) {
    // The transport lets go once its onMessage call has returned.
    ASSERT_TRUE(eventually([&] { return pushed.load(); }));
    interface.reset();
    handler.reset();  // the interface goes away on its own processor thread
    done = true;
  });
  handler->onMessage(makeSimulatedMessage(SimStream::Barometer, 1, 0, 1, "S"));
  pushed = true;
  ASSERT_TRUE(eventually([&] { return done.load(); }));
  // The detached processor thread ends by itself; give it a moment under sanitizers.
  std::this_thread::sleep_for(20ms);
}

TEST(MessageSource, CalibrationFirstAndStopsOnRequest) {
  std::vector<std::uint16_t> ids;
  std::mutex mutex;
  MessageSourceConfig config;
  config.realtime = true;
  // A realtime source with default settings; every message id is recorded in arrival order.
  auto source = std::make_unique<MessageSource>(config, [&](const zendel::SharedMessage& m) {
    const std::lock_guard<std::mutex> lock(mutex);
    ids.push_back(m.id);
  });
  source->start();
  ASSERT_TRUE(eventually([&] {
    const std::lock_guard<std::mutex> lock(mutex);
    return ids.size() > 5;
  }));
  // Destroying the source stops it and joins its thread, so ids is complete before it is read.
  source.reset();  // stops and joins
  // The first message must be the factory calibration.
  EXPECT_EQ(ids.front(), zendel::toCode(zendel::MessageType::FACTORY_CALIBRATION));
}

TEST(FlatbufferOssConverter, ConvertsOnlyItsKind) {
  // Each conversion call returns a value only for its own message kind. The simulated IMU message
  // converts to 10 samples, and the PPG message converts only through toPpg.
  auto converter = zendel::oss::IFlatbufferOssConverter::create(false);
  const auto imu = makeSimulatedMessage(SimStream::Imu, 1, 0, 1, "S");
  const auto ppg = makeSimulatedMessage(SimStream::Ppg, 1, 0, 1, "S");
  ASSERT_TRUE(converter->toImu(imu));
  EXPECT_EQ(converter->toImu(imu)->size(), 10U);
  EXPECT_FALSE(converter->toMagnetometer(imu));
  EXPECT_FALSE(converter->toImu(ppg));
  EXPECT_TRUE(converter->toPpg(ppg));
  // Passing an empty calibration string is only required not to throw or crash.
  converter->setCalibration("");
}

}  // namespace
