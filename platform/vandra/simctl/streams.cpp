// vandra_sim.streams: feeding a stream data interface in-process with the
// messages of a simulated second-generation device, building single messages
// of every kind (also malformed ones) for converter tests, and reading the
// interface's counters.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "simctl.h"
#include "streams/message_source.h"
#include "streams/payload_codec.h"
#include "streams/simulated_messages.h"
#include "tesri/common/lock_release.h"
#include "zendel/oss/stream_data_interface.h"
#include "zendel/oss/zendel_handler.h"

namespace py = pybind11;

namespace {

using vandra::streams::MessageSource;
using vandra::streams::MessageSourceConfig;
using vandra::streams::SimStream;
namespace dp = velkin::tools::data_provider;
using tesri::common::withoutLock;
namespace mps = velkin::tools::mps;

// Serial used whenever a caller gives none; it is also exported as DEFAULT_SERIAL.
constexpr const char* kDefaultSerial = "SIM2-0000000001";

std::shared_ptr<zendel::oss::IOssStreamDataInterface> interfaceOf(const py::object& object) {
  // The tesri.vantor module is imported first, so the Python type of the stream data interface is
  // registered before the cast. A null result raises TypeError.
  py::module_::import("tesri.vantor");
  auto interface = object.cast<std::shared_ptr<zendel::oss::IOssStreamDataInterface>>();
  if (!interface) throw py::type_error("expected a StreamDataInterface");
  return interface;
}

std::shared_ptr<zendel::IZendelHandler> handlerOf(const py::object& object) {
  // Only interfaces that also implement IZendelHandler can take pushed messages; any other
  // interface raises TypeError instead of being fed.
  auto handler = std::dynamic_pointer_cast<zendel::IZendelHandler>(interfaceOf(object));
  if (!handler) throw py::type_error("this StreamDataInterface does not take messages in-process");
  return handler;
}

py::object toPython(zendel::SharedMessage message) {
  // Makes the same import as interfaceOf, so that the message's Python type is registered before
  // the cast.
  py::module_::import("tesri.vantor");
  return py::cast(std::move(message));
}

SimStream streamByName(const std::string& kind) {
  // An unknown name raises ValueError with the name quoted; the returned enum value selects the
  // case in every per-kind switch below.
  const auto info = vandra::streams::simStreamByName(kind);
  if (!info) throw py::value_error("unknown stream kind \"" + kind + "\"");
  return info->stream;
}

// ---------------------------------------------------------------- streaming

// Every running source, so that the interpreter's exit can stop them all.
class SourceRegistry {
 public:
  static SourceRegistry& instance() {
    // Allocated once and never freed, so stopAll can still reach it at interpreter exit whatever
    // order static objects are destroyed in.
    static SourceRegistry* const registry = new SourceRegistry();  // outlives exit handlers
    return *registry;
  }
  // Holds raw pointers only. Each Streamer adds its source when it is built and removes it before
  // the source is freed, so a stored pointer never outlives its source.
  void add(MessageSource* source) {
    const std::lock_guard<std::mutex> lock(mutex_);
    sources_.insert(source);
  }
  void remove(MessageSource* source) {
    const std::lock_guard<std::mutex> lock(mutex_);
    sources_.erase(source);
  }
  void stopAll() {
    // Stopping happens under the mutex. A Streamer being destroyed at the same moment waits in
    // remove until the loop ends, so it cannot free a source this loop is stopping. Stopped
    // sources stay registered.
    const std::lock_guard<std::mutex> lock(mutex_);
    for (MessageSource* source : sources_) source->stop();
  }

 private:
  std::mutex mutex_;
  std::set<MessageSource*> sources_;
};

// Owns one MessageSource that feeds one handler. Building a Streamer starts the source, and
// destroying it unregisters the source and then stops it.
class Streamer {
 public:
  // handler_ is declared before source_ and so is set first, which the lambda's copy of handler_
  // relies on. That copy keeps the handler alive for as long as the source can call it.
  Streamer(std::shared_ptr<zendel::IZendelHandler> handler, MessageSourceConfig config)
      : handler_(std::move(handler)),
        source_(std::make_unique<MessageSource>(std::move(config), [handler = handler_](const zendel::SharedMessage& m) {
          handler->onMessage(m);
        })) {
    // Registered before start, so an exit-time stopAll can reach the source as soon as it runs.
    SourceRegistry::instance().add(source_.get());
    source_->start();
  }
  ~Streamer() {
    // Removed before stopping, so stopAll cannot touch this source once destruction has begun.
    // source_ is freed after this body, before handler_.
    SourceRegistry::instance().remove(source_.get());
    source_->stop();
  }
  Streamer(const Streamer&) = delete;
  Streamer& operator=(const Streamer&) = delete;

  bool wait(double timeoutSeconds) const {
    // Negative timeouts become zero and seconds become whole milliseconds, e.g. 0.25 gives 250.
    return wait(std::chrono::milliseconds(static_cast<std::int64_t>(std::max(0.0, timeoutSeconds) * 1000)));
  }
  // True once the source has finished within the timeout.
  bool wait(std::chrono::milliseconds timeout) const { return source_->waitFinished(timeout); }
  void stop() { source_->stop(); }
  std::uint64_t messagesSent() const { return source_->messagesSent(); }
  bool finished() const { return source_->finished(); }

 private:
  std::shared_ptr<zendel::IZendelHandler> handler_;
  std::unique_ptr<MessageSource> source_;
};

MessageSourceConfig sourceConfig(std::optional<double> seconds, std::optional<std::uint64_t> messages, bool realtime,
                                 std::uint64_t seed, const std::string& serial) {
  // At least one limit is required. For example, seconds=2.5 becomes a duration of 2,500,000,000
  // ns, and when messages is not given only that duration bounds the stream.
  if (!seconds && !messages) throw py::value_error("give seconds, messages or both");
  if (seconds && *seconds < 0) throw py::value_error("seconds must not be negative");
  MessageSourceConfig config;
  config.deviceSerial = serial;
  config.seed = seed;
  config.realtime = realtime;
  if (seconds) config.duration = std::chrono::nanoseconds(static_cast<std::int64_t>(*seconds * 1e9));
  config.maxMessages = messages;
  return config;
}

// ---------------------------------------------------------------- single messages

template <typename T>
void take(const py::dict& fields, const char* name, T& target) {
  // Same rule as the first-generation readField: a missing key leaves the target unchanged.
  if (fields.contains(name)) target = fields[name].cast<T>();
}

std::string takeBytes(const py::dict& fields, const char* name, const std::string& fallback) {
  // A missing key returns the fallback; otherwise the value is cast to std::string, which takes
  // both bytes and str.
  if (!fields.contains(name)) return fallback;
  const py::object value = fields[name];
  if (py::isinstance<py::bytes>(value)) return value.cast<std::string>();
  return value.cast<std::string>();
}

std::optional<mps::HandTrackingResult::OneSide> withoutNormals(std::optional<mps::HandTrackingResult::OneSide> hand,
                                                                bool normals) {
  // A missing side is first created with default values, so the normals rule below always has a
  // side to act on.
  if (!hand) {
    hand.emplace();
  }
  // With normals on, a side that has none gets a fixed palm normal (0, 0, 1) and wrist normal (0,
  // 1, 0), while existing normals are kept; with normals off, any normals are removed.
  if (normals && !hand->wrist_and_palm_normal_device) {
    mps::HandTrackingResult::OneSide::WristAndPalmNormals n;
    n.palm_normal_device = Eigen::Vector3d(0.0, 0.0, 1.0);
    n.wrist_normal_device = Eigen::Vector3d(0.0, 1.0, 0.0);
    hand->wrist_and_palm_normal_device = n;
  } else if (!normals) {
    hand->wrist_and_palm_normal_device.reset();
  }
  return hand;
}

// Message `kind` with the deterministic content of the simulator, changed by
// the given fields (see the module's documentation of build_message).
zendel::SharedMessage buildMessage(const std::string& kind, const py::dict& fields) {
  using namespace vandra::streams;
  const SimStream stream = streamByName(kind);
  // The defaults are a timestamp of 1,000,000,000 ns, index 0 and the default serial, and each can
  // be replaced by the field of the same name.
  std::int64_t timestamp = 1'000'000'000;
  take(fields, "timestamp_ns", timestamp);
  std::uint64_t index = 0;
  take(fields, "index", index);
  std::string serial = kDefaultSerial;
  take(fields, "serial", serial);
  // The base message always uses seed 1. Its payload is decoded, edited and encoded again, so
  // every field not named keeps the simulator's deterministic content.
  zendel::SharedMessage base = makeSimulatedMessage(stream, 1, index, timestamp, serial);
  const auto [data, size] = payloadOf(base);
  Bytes payload;

  switch (stream) {
    case SimStream::Rgb:
    case SimStream::Slam:
    case SimStream::Et: {
      auto frame = *decodeImage(data, size);
      auto& pixels = *frame.image.pixel_frame;
      take(fields, "codec_quality", pixels.codec_quality);
      take(fields, "width", pixels.width);
      take(fields, "height", pixels.height);
      take(fields, "stride", pixels.stride);
      // The pixel bytes replace the buffer whatever width, height and stride say, so a buffer that
      // disagrees with them is encoded as given.
      if (fields.contains("pixels")) {
        const std::string bytes = takeBytes(fields, "pixels", "");
        pixels.pixels.assign(bytes.begin(), bytes.end());
      }
      take(fields, "codec_name", pixels.codec_name);
      take(fields, "camera_id", frame.record.camera_id);
      // Applied after the other image edits, so no_frame=True drops those edits along with the
      // frame and keeps only the record.
      if (fields.contains("no_frame") && fields["no_frame"].cast<bool>()) frame.image.pixel_frame.reset();
      payload = encodeImage(frame.image, frame.record);
      break;
    }
    case SimStream::Audio: {
      auto block = *decodeAudio(data, size);
      take(fields, "samples", block.data.data);
      take(fields, "capture_timestamps_ns", block.record.capture_timestamps_ns);
      take(fields, "muted", block.record.audio_muted);
      take(fields, "channel_count", block.channelCount);
      payload = encodeAudio(block.data, block.record, block.channelCount, block.sampleRate);
      break;
    }
    case SimStream::Imu:
    case SimStream::Magnetometer: {
      auto batch = *decodeMotionBatch(data, size);
      take(fields, "label", batch.label);
      // Resizing either adds default samples at the end or cuts samples from the end. all_invalid
      // runs afterwards, so it also covers added samples.
      if (fields.contains("count")) batch.samples.resize(fields["count"].cast<std::size_t>());
      if (fields.contains("all_invalid") && fields["all_invalid"].cast<bool>()) {
        for (auto& s : batch.samples) s.accel_valid = s.gyro_valid = s.mag_valid = false;
      }
      payload = encodeMotionBatch(batch.label, batch.samples);
      break;
    }
    case SimStream::Barometer: {
      auto sample = *decodeBarometer(data, size);
      take(fields, "pressure", sample.pressure);
      take(fields, "temperature", sample.temperature);
      payload = encodeBarometer(sample);
      break;
    }
    case SimStream::Gnss:
    case SimStream::PhoneLocation: {
      auto sample = *decodeLocation(data, size);
      // The provider field may be str or bytes; when absent the decoded provider is kept.
      sample.provider = takeBytes(fields, "provider", sample.provider);
      payload = encodeLocation(sample);
      break;
    }
    case SimStream::Ppg: {
      auto sample = *decodePpg(data, size);
      take(fields, "value", sample.value);
      payload = encodePpg(sample);
      break;
    }
    case SimStream::BluetoothBeacon: {
      auto beacons = *decodeBluetoothBeacons(data, size);
      if (fields.contains("count")) beacons.resize(fields["count"].cast<std::size_t>());
      payload = encodeBluetoothBeacons(beacons);
      break;
    }
    case SimStream::WifiBeacon: {
      auto beacons = *decodeWifiBeacons(data, size);
      if (fields.contains("count")) beacons.resize(fields["count"].cast<std::size_t>());
      payload = encodeWifiBeacons(beacons);
      break;
    }
    case SimStream::EyeGaze: {
      auto gaze = *decodeEyeGaze(data, size);
      if (fields.contains("tracking_timestamp_us")) {
        gaze.tracking_timestamp = std::chrono::microseconds(fields["tracking_timestamp_us"].cast<std::int64_t>());
      }
      gaze.session_uid = takeBytes(fields, "session_uid", gaze.session_uid);
      payload = encodeEyeGaze(gaze);
      break;
    }
    case SimStream::HandPose: {
      auto result = *decodeHandTracking(data, size);
      if (fields.contains("tracking_timestamp_us")) {
        result.tracking_timestamp = std::chrono::microseconds(fields["tracking_timestamp_us"].cast<std::int64_t>());
      }
      bool normals = true;
      take(fields, "normals", normals);
      bool left = true;
      take(fields, "left", left);
      bool right = true;
      take(fields, "right", right);
      // A side switched off becomes nullopt. A side kept goes through withoutNormals, which also
      // creates it when the simulator gave none.
      result.left_hand = left ? withoutNormals(result.left_hand, normals) : std::nullopt;
      result.right_hand = right ? withoutNormals(result.right_hand, normals) : std::nullopt;
      payload = encodeHandTracking(result);
      break;
    }
    case SimStream::Vio: {
      auto result = *decodeVioResult(data, size);
      if (fields.contains("session_id")) {
        const std::string id = takeBytes(fields, "session_id", "");
        // The id must be exactly as long as frontend_session_uid; any other length raises
        // ValueError before anything is copied.
        if (id.size() != result.frontend_session_uid.size()) throw py::value_error("session_id takes 16 bytes");
        std::copy(id.begin(), id.end(), result.frontend_session_uid.begin());
      }
      take(fields, "status", result.status);
      take(fields, "pose_quality", result.pose_quality);
      take(fields, "visual_tracking_quality", result.visual_tracking_quality);
      payload = encodeVioResult(result);
      break;
    }
    case SimStream::VioHighFreq: {
      auto poses = *decodeVioPoses(data, size);
      // The stamp list first sets the number of poses, then count may cut or grow it again. For
      // example, utc_timestamps_ns=[5, 6, 7] with count=2 leaves two poses stamped 5 and 6 ns.
      if (fields.contains("utc_timestamps_ns")) {
        const auto stamps = fields["utc_timestamps_ns"].cast<std::vector<std::int64_t>>();
        poses.resize(stamps.size());
        for (std::size_t i = 0; i < stamps.size(); ++i) poses[i].utc_timestamp = std::chrono::nanoseconds(stamps[i]);
      }
      if (fields.contains("count")) poses.resize(fields["count"].cast<std::size_t>());
      payload = encodeVioPoses(poses);
      break;
    }
    case SimStream::TendrelBatch: {
      auto batch = *decodeTendrelBatch(data, size);
      // Only an explicit False clears the device timestamps of every EMG, accelerometer and
      // gyroscope sample; absent or True keeps them.
      if (fields.contains("device_timestamps") && !fields["device_timestamps"].cast<bool>()) {
        for (auto& s : batch.batch.emg) s.device_timestamp_ns.reset();
        for (auto& s : batch.batch.accel) s.device_timestamp_ns.reset();
        for (auto& s : batch.batch.gyro) s.device_timestamp_ns.reset();
      }
      take(fields, "emg_calibration_params_json", batch.configuration.emg_calibration_params_json);
      payload = encodeTendrelBatch(batch.batch, batch.configuration);
      break;
    }
    case SimStream::DeviceCalibration: {
      auto calibration = *decodeCalibration(data, size);
      take(fields, "json", calibration.json);
      // Encoded with the serial that may have been overridden, so the serial field also changes
      // the calibration payload.
      payload = encodeCalibration(serial, calibration.json);
      break;
    }
    case SimStream::TimeDomainMapping: {
      auto mapping = *decodeTimeDomainMapping(data, size);
      take(fields, "local_timestamp_ns", mapping.localTimestampNs);
      take(fields, "device_timestamp_ns", mapping.deviceTimestampNs);
      take(fields, "sequence", mapping.sequence);
      payload = encodeTimeDomainMapping(mapping);
      break;
    }
  }
  // The result keeps the base message's id but carries the edited payload and the chosen
  // timestamp.
  return zendel::SharedMessage(base.id, std::move(payload), timestamp);
}

// A message of `kind` whose payload is broken in the way `how` names.
zendel::SharedMessage malformedMessage(const std::string& kind, const std::string& how) {
  const SimStream stream = streamByName(kind);
  // Always built from seed 1, index 0, a timestamp of 1,000,000,000 ns and the default serial
  // before being broken.
  const zendel::SharedMessage base = vandra::streams::makeSimulatedMessage(stream, 1, 0, 1'000'000'000, kDefaultSerial);
  const auto [data, size] = vandra::streams::payloadOf(base);
  vandra::streams::Bytes bytes(data, data + size);
  if (how == "empty") {
    bytes.clear();
  } else if (how == "truncated") {
    // Keeps the first half, rounding down: 101 bytes become 50.
    bytes.resize(bytes.size() / 2);
  } else if (how == "garbage") {
    // Each byte is replaced by a value computed only from its position, so the size is kept and
    // every call gives the same bytes.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 31));
  } else if (how == "bad_offset") {
    // The root offset points past the end of the payload.
    if (bytes.size() >= 4) bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0xFF;
  } else {
    throw py::value_error("how must be one of empty, truncated, garbage, bad_offset");
  }
  // Keeps the base message's id and timestamp, so only the payload differs from a valid message.
  return zendel::SharedMessage(base.id, std::move(bytes), base.timestampNs);
}

py::dict countersOf(const py::object& object) {
  // Reads one statistics snapshot and renames its fields to the Python keys.
  const zendel::oss::StreamStatistics s = interfaceOf(object)->statistics();
  py::dict result;
  result["received"] = s.messagesReceived;
  result["malformed"] = s.messagesMalformed;
  result["unknown_type"] = s.messagesUnknownType;
  result["delivered"] = s.recordsDelivered;
  result["dropped"] = s.recordsDropped;
  result["callback_errors"] = s.callbackErrors;
  return result;
}

}  // namespace

namespace vandra::simctl {

void initStreams(py::module_& m) {
  py::module_ streams = m.def_submodule("streams", "In-process streaming of a simulated second-generation device");
  streams.attr("DEFAULT_SERIAL") = kDefaultSerial;

  streams.def("kinds", [] {
    std::vector<std::string> names;
    // Names come in the order of simStreams.
    for (const auto& info : vandra::streams::simStreams()) names.emplace_back(info.name);
    return names;
  }, "Names of the simulated streams, device_calibration first.");

  streams.def("rates", [] {
    py::dict rates;
    for (const auto& info : vandra::streams::simStreams()) {
      // The rate is 1e9 divided by periodNs, e.g. a period of 10,000,000 ns gives 100.0 messages
      // per second; a zero period gives 0.0. The type is given as its uint16 code.
      rates[info.name] = py::make_tuple(info.periodNs > 0 ? 1e9 / static_cast<double>(info.periodNs) : 0.0,
                                        info.recordsPerMessage, static_cast<std::uint16_t>(info.type));
    }
    return rates;
  }, "Per stream: (messages per second, records per message, message-type code).");

  streams.def("calibration_json", &vandra::streams::simulatedCalibrationJson, py::arg("serial") = kDefaultSerial,
              "The calibration JSON a simulated device with this serial sends.");

  streams.def(
      "make_message",
      [](const std::string& kind, std::uint64_t index, std::int64_t timestampNs, std::uint64_t seed,
         const std::string& serial) {
        // makeSimulatedMessage takes the seed before the index, the reverse of the Python
        // parameter order.
        return toPython(vandra::streams::makeSimulatedMessage(streamByName(kind), seed, index, timestampNs, serial));
      },
      py::arg("kind"), py::arg("index") = 0, py::arg("timestamp_ns") = 1'000'000'000, py::arg("seed") = 1,
      py::arg("serial") = kDefaultSerial, "Message `index` of a simulated stream, as the device sends it.");

  streams.def(
      "build_message", [](const std::string& kind, const py::kwargs& fields) { return toPython(buildMessage(kind, fields)); },
      py::arg("kind"),
      "A simulated message with some fields changed. Fields by kind: rgb/slam/et: codec_quality, width, height, "
      "stride, pixels (bytes), "
      "codec_name, camera_id, no_frame; audio: samples, capture_timestamps_ns, muted, channel_count; "
      "imu/magnetometer: label, count, all_invalid; barometer: pressure, temperature; gnss/phone_location: "
      "provider (str or bytes); ppg: value; bluetooth_beacon/wifi_beacon: count; eye_gaze: tracking_timestamp_us, "
      "session_uid; hand_pose: tracking_timestamp_us, left, right, normals; vio: session_id (16 bytes), status, "
      "pose_quality, visual_tracking_quality; vio_high_freq: utc_timestamps_ns, count; tendrel_batch: "
      "device_timestamps, emg_calibration_params_json; device_calibration: json; time_domain_mapping: "
      "local_timestamp_ns, device_timestamp_ns, sequence. Every kind: timestamp_ns, index, serial.");

  streams.def("malformed_message",
              [](const std::string& kind, const std::string& how) { return toPython(malformedMessage(kind, how)); },
              py::arg("kind"), py::arg("how"),
              "A message of the kind whose payload is empty, truncated, garbage or has a bad root offset.");

  streams.def(
      "push",
      [](const py::object& interface, const zendel::SharedMessage& message) {
        auto handler = handlerOf(interface);
        // Copies the message while the interpreter lock is still held, so the handler works on a
        // C++-owned value once the lock is released.
        const zendel::SharedMessage copy = message;
        // onMessage runs on the calling thread with the interpreter lock released, so the
        // interface's own threads can take the lock meanwhile.
        withoutLock([&] { handler->onMessage(copy); });
      },
      py::arg("interface"), py::arg("message"), "Hands one message to the interface as a transport would.");

  streams.def(
      "push_many",
      [](const py::object& interface, const std::vector<zendel::SharedMessage>& messages) {
        auto handler = handlerOf(interface);
        withoutLock([&] {
          // Every message goes through onMessage on this one thread, in list order.
          for (const auto& message : messages) handler->onMessage(message);
        });
      },
      py::arg("interface"), py::arg("messages"),
      "Hands the messages to the interface in order from one call, as a transport thread would.");

  streams.def(
      "wait_delivered",
      [](const py::object& interface, std::uint64_t count, double timeoutSeconds) {
        auto target = interfaceOf(interface);
        const auto delivered = [&target, count] {
          const auto s = target->statistics();
          // Callbacks that raised count as well, so a failing callback does not keep the wait
          // running until it times out.
          return s.recordsDelivered + s.callbackErrors >= count;
        };
        return tesri::common::waitWithoutLockFor(
            std::chrono::milliseconds(static_cast<std::int64_t>(std::max(0.0, timeoutSeconds) * 1e3)),
            [&delivered](std::chrono::milliseconds slice) {
              // Each slice polls against its own deadline and returns false when the deadline
              // passes before enough callbacks have returned.
              const auto end = std::chrono::steady_clock::now() + slice;
              while (!delivered()) {
                if (std::chrono::steady_clock::now() >= end) return false;
                // Looked at every millisecond: waking more often takes a
                // share of a two-core machine from the threads waited for.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
              return true;
            });
      },
      py::arg("interface"), py::arg("count"), py::arg("timeout"),
      "Waits (lock released) until the interface's callbacks have returned `count` times in all.");

  streams.def(
      "close_connection",
      [](const py::object& interface) {
        auto handler = handlerOf(interface);
        // The close runs with the interpreter lock released, like the pushes.
        withoutLock([&] { handler->onConnectionClosed(); });
      },
      py::arg("interface"));

  streams.def(
      "stream",
      [](const py::object& interface, std::optional<double> seconds, std::optional<std::uint64_t> messages,
         bool realtime, std::uint64_t seed, const std::string& serial) {
        auto handler = handlerOf(interface);
        auto config = sourceConfig(seconds, messages, realtime, seed, serial);
        // The Streamer lives only inside this lambda and is waited on in 0.2-second steps until
        // its source finishes. Its destructor then unregisters and stops it, and the count is read
        // just before that.
        return withoutLock([&] {
          const Streamer streamer(std::move(handler), std::move(config));
          while (!streamer.wait(0.2)) {
          }
          return streamer.messagesSent();
        });
      },
      py::arg("interface"), py::arg("seconds") = py::none(), py::arg("messages") = py::none(),
      py::arg("realtime") = false, py::arg("seed") = 1, py::arg("serial") = kDefaultSerial,
      "Streams a simulated device into the interface until `seconds` of device time or `messages` messages; "
      "returns the number of messages sent. Blocks with the interpreter lock released.");

  // No constructor is bound, so Python obtains Streamers only from start; destroying the Python
  // object runs ~Streamer, which stops the source.
  py::class_<Streamer>(streams, "Streamer")
      .def(
          "wait",
          [](const Streamer& self, double timeoutSeconds) {
            // Waits in slices with the interpreter lock released, so a long timeout does not hold
            // up other Python threads.
            return tesri::common::waitWithoutLockFor(
                std::chrono::milliseconds(static_cast<std::int64_t>(std::max(0.0, timeoutSeconds) * 1e3)),
                [&self](std::chrono::milliseconds slice) { return self.wait(slice); });
          },
          py::arg("timeout"),
           "Waits until the stream has ended; True when it has.")
      .def("stop", tesri::common::releasingLock(&Streamer::stop))
      .def_property_readonly("messages_sent", &Streamer::messagesSent)
      .def_property_readonly("finished", &Streamer::finished);

  streams.def(
      "start",
      [](const py::object& interface, std::optional<double> seconds, std::optional<std::uint64_t> messages,
         bool realtime, std::uint64_t seed, const std::string& serial) {
        auto handler = handlerOf(interface);
        // Ownership passes to Python through the unique_ptr. realtime defaults to true here but to
        // false in stream.
        return std::make_unique<Streamer>(std::move(handler), sourceConfig(seconds, messages, realtime, seed, serial));
      },
      py::arg("interface"), py::arg("seconds") = py::none(), py::arg("messages") = py::none(),
      py::arg("realtime") = true, py::arg("seed") = 1, py::arg("serial") = kDefaultSerial,
      "Starts streaming a simulated device into the interface from a thread of its own.");

  streams.def("counters", &countersOf, py::arg("interface"),
              "The interface's counters: received, malformed, unknown_type, delivered, dropped, callback_errors.");

}

// Run by the module's exit sequence; it stops every source still registered without destroying any
// Streamer.
void stopStreams() { SourceRegistry::instance().stopAll(); }

}  // namespace vandra::simctl
