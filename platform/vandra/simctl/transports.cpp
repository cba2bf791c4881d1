// vandra_sim.transports: what tests and examples need to drive and observe the
// transports: push a simulated device's stream to a URL, read the devices'
// push statistics, give a device a CA to trust, inspect WebRTC rooms and
// recording files.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <map>
#include <memory>
#include <mutex>

#include "gen2/streaming_hooks.h"
#include "simctl.h"
#include "streams/message_source.h"
#include "tesri/common/lock_release.h"
#include "tesri/common/python_holders.h"
#include "transports/http_push.h"
#include "transports/push_registry.h"
#include "transports/recording_file.h"
#include "transports/webrtc_rooms.h"
#include "zendel/server/zendel_http_server.h"

namespace py = pybind11;

namespace vandra::simctl {
namespace {

using transports::HttpPusher;
using transports::HttpPushOptions;
using transports::HttpPushStats;

// Converts push statistics into a dict keyed by snake_case names. PushStream.stats and
// device_push_statistics both use it, so both report the same keys.
py::dict statsToDict(const HttpPushStats& stats) {
  py::dict out;
  out["messages_queued"] = stats.messagesQueued;
  out["messages_sent"] = stats.messagesSent;
  out["messages_dropped"] = stats.messagesDropped;
  out["requests_sent"] = stats.requestsSent;
  out["requests_rejected"] = stats.requestsRejected;
  out["sessions_started"] = stats.sessionsStarted;
  out["connection_failures"] = stats.connectionFailures;
  out["running"] = stats.running;
  out["last_status"] = stats.lastStatus;
  out["last_error"] = stats.lastError;
  return out;
}

// A simulated device stream pushed to a server, started from Python.
class PushHandle {
 public:
  // The source's callback captures the pusher's raw pointer, so each message the source produces
  // goes straight into pusher->push. source_ is declared after pusher_, so it is destroyed first
  // and never outlives the pusher it calls into.
  PushHandle(HttpPushOptions options, streams::MessageSourceConfig source)
      : pusher_(std::make_unique<HttpPusher>(std::move(options))) {
    auto* pusher = pusher_.get();
    source_ = std::make_unique<streams::MessageSource>(std::move(source),
                                                       [pusher](const zendel::SharedMessage& m) { pusher->push(m); });
    // Starting here means every PushHandle that Python receives already has a running source.
    source_->start();
  }

  // Python may already have called stop(), in which case stop() runs a second time here.
  ~PushHandle() { stop(); }

  // Waits until the source has produced everything; true when it has.
  bool waitSourceFinished(std::chrono::milliseconds timeout) { return source_->waitFinished(timeout); }

  // The source stops before the pusher, so its callback no longer feeds messages into a pusher
  // that is shutting down.
  void stop() {
    source_->stop();
    pusher_->stop();
  }

  // The statistics are returned by value, as a snapshot taken at the time of the call.
  HttpPushStats stats() const { return pusher_->stats(); }

 private:
  std::unique_ptr<HttpPusher> pusher_;
  std::unique_ptr<streams::MessageSource> source_;
};

// A simulated device streaming in a WebRTC room, started from Python.
class RoomDeviceHandle {
 public:
  // Works like PushHandle: the source's callback publishes each message into the room through the
  // membership's raw pointer.
  RoomDeviceHandle(std::unique_ptr<transports::RoomDeviceMembership> membership, streams::MessageSourceConfig source)
      : membership_(std::move(membership)) {
    auto* room = membership_.get();
    source_ = std::make_unique<streams::MessageSource>(std::move(source),
                                                       [room](const zendel::SharedMessage& m) { room->publish(m); });
    source_->start();
  }

  ~RoomDeviceHandle() { leave(); }

  // The source is stopped and destroyed before the membership, so no publish can reach a released
  // membership. Because source_ is null after the first call, a second leave() (for example from
  // the destructor) only resets an already empty membership.
  void leave() {
    if (source_) {
      source_->stop();
      source_.reset();
    }
    membership_.reset();
  }

  // After leave() this returns 0, because the source and its count are gone.
  std::uint64_t messagesSent() const { return source_ ? source_->messagesSent() : 0; }

 private:
  std::unique_ptr<transports::RoomDeviceMembership> membership_;
  std::unique_ptr<streams::MessageSource> source_;
};

// Python holds the handles through the one lock-releasing owner (their
// destructors join threads); those still alive when the interpreter exits are
// stopped by the module's exit sequence.
using PushHolder = std::shared_ptr<PushHandle>;
using RoomDeviceHolder = std::shared_ptr<RoomDeviceHandle>;

// A null membership means the room already has a streaming device. The error is raised before any
// source or thread is created.
RoomDeviceHolder joinRoom(const std::string& room, const std::string& serial, const std::string& password,
                          std::optional<double> durationSec) {
  // The password comes before the serial here, unlike in the Python signature.
  auto membership = transports::joinRoomAsDevice(room, password, serial);
  if (!membership) {
    throw std::runtime_error("a device is already streaming in room " + room);
  }
  streams::MessageSourceConfig source;
  source.deviceSerial = serial;
  if (durationSec) {
    // Seconds become nanoseconds, and the cast truncates any remainder below one nanosecond:
    // duration_sec=2.5 gives 2,500,000,000 ns. With None, the config's own duration stays.
    source.duration = std::chrono::nanoseconds(static_cast<std::int64_t>(*durationSec * 1e9));
  }
  // The handle is built with the Python lock released, because the constructor starts the source.
  // Its owner also drops the lock when it destroys the handle, since the destructor joins threads.
  RoomDeviceHolder handle = tesri::common::lockReleasingOwner(tesri::common::withoutLock(
      [&] { return std::make_shared<RoomDeviceHandle>(std::move(membership), std::move(source)); }));
  // Tracking lets stopTransports stop this handle if Python still holds it at interpreter exit.
  tesri::common::liveObjects<RoomDeviceHandle>().track(handle);
  return handle;
}

// Copies the Python arguments into the pusher options and the source config. Headers come from a
// std::map, so each name appears once and they are added in sorted key order.
PushHolder startPush(const std::string& url, const std::string& serial, std::optional<double> durationSec,
                     std::optional<std::uint64_t> maxMessages, int batchPeriodMs, bool verify,
                     const std::string& caFile, bool keepStreaming, bool realtime, std::uint64_t seed,
                     const std::map<std::string, std::string>& headers) {
  HttpPushOptions options;
  options.serial = serial;
  options.url = url;
  options.batchPeriodMs = batchPeriodMs;
  options.verifyServerCertificate = verify;
  options.caFile = caFile;
  options.keepStreamingOnDisconnection = keepStreaming;
  for (const auto& header : headers) {
    options.headers.emplace_back(header.first, header.second);
  }
  streams::MessageSourceConfig source;
  source.deviceSerial = serial;
  source.realtime = realtime;
  source.seed = seed;
  if (durationSec) {
    // Same conversion as in joinRoom: 0.75 s becomes 750,000,000 ns.
    source.duration = std::chrono::nanoseconds(static_cast<std::int64_t>(*durationSec * 1e9));
  }
  source.maxMessages = maxMessages;
  PushHolder handle = tesri::common::lockReleasingOwner(tesri::common::withoutLock(
      [&] { return std::make_shared<PushHandle>(std::move(options), std::move(source)); }));
  tesri::common::liveObjects<PushHandle>().track(handle);
  return handle;
}

// Writes a recording of a simulated device's first messages (produced as fast
// as possible) and returns the per-type message counts written.
std::map<std::uint16_t, std::uint64_t> writeRecording(const std::string& path, const std::string& serial,
                                                      std::uint64_t maxMessages, std::uint64_t seed) {
  // An open failure is raised with the writer's error text before the Python lock is released. No
  // file is created past that point.
  std::string error;
  auto writer = transports::RecordingWriter::open(path, error);
  if (!writer) {
    throw std::runtime_error(error);
  }
  std::map<std::uint16_t, std::uint64_t> counts;
  tesri::common::withoutLock([&] {
    streams::MessageSourceConfig config;
    config.deviceSerial = serial;
    config.realtime = false;
    config.seed = seed;
    config.maxMessages = maxMessages;
    // The callback may run on the source's own thread. The mutex keeps writer->write and the count
    // update together, and counts is read only after stop().
    std::mutex mutex;
    streams::MessageSource source(config, [&](const zendel::SharedMessage& message) {
      const std::lock_guard<std::mutex> lock(mutex);
      writer->write(message);
      ++counts[message.id];
    });
    source.start();
    // The result is ignored. After at most 60 seconds the file is closed with whatever was
    // written, so a slow run gives smaller counts rather than an error.
    source.waitFinished(std::chrono::seconds(60));
    source.stop();
    writer->close();
  });
  return counts;
}

// Reads a recording file: (per-type counts of its whole records, stopped at a damaged record).
std::pair<std::map<std::uint16_t, std::uint64_t>, bool> readRecording(const std::string& path) {
  // Reads records until next() returns empty. damaged() then tells whether reading ended at a
  // damaged record rather than at the end of the file. This runs with the Python lock held.
  std::string error;
  auto reader = transports::RecordingReader::open(path, error);
  if (!reader) {
    throw std::runtime_error(error);
  }
  std::map<std::uint16_t, std::uint64_t> counts;
  while (auto message = reader->next()) {
    ++counts[message->id];
  }
  return {counts, reader->damaged()};
}

// (message-type code, timestamp ns) of every whole record of a recording file.
std::vector<std::pair<std::uint16_t, std::int64_t>> recordingIndex(const std::string& path) {
  // Uses the same reader loop as readRecording but keeps file order: one pair per whole record,
  // with nothing after a damaged one.
  std::string error;
  auto reader = transports::RecordingReader::open(path, error);
  if (!reader) {
    throw std::runtime_error(error);
  }
  std::vector<std::pair<std::uint16_t, std::int64_t>> out;
  while (auto message = reader->next()) {
    out.emplace_back(message->id, message->timestampNs);
  }
  return out;
}

// Builds one dict per room. last_data is copied into a Python bytes object from the room state's
// buffer.
py::list roomStates() {
  py::list out;
  for (const auto& room : transports::roomStates()) {
    py::dict entry;
    entry["room"] = room.room;
    entry["device_serial"] = room.deviceSerial;
    entry["clients"] = room.clients;
    entry["linked_clients"] = room.linkedClients;
    entry["messages_published"] = room.messagesPublished;
    entry["data_messages_received"] = room.dataMessagesReceived;
    entry["data_bytes_received"] = room.dataBytesReceived;
    // The vector's bytes are reinterpreted as chars only to build the bytes object. An empty
    // lastData gives b"".
    entry["last_data"] = py::bytes(reinterpret_cast<const char*>(room.lastData.data()), room.lastData.size());
    entry["audio_samples_received"] = room.audioSamplesReceived;
    entry["audio_sample_rate"] = room.lastAudioSampleRate;
    entry["audio_channels"] = room.lastAudioChannels;
    out.append(entry);
  }
  return out;
}

}  // namespace

void initTransports(py::module_& m) {
  // Every binding below is registered on the transports submodule, not on the top-level module.
  auto t = m.def_submodule("transports", "Drive and observe the streaming transports");

  py::class_<PushHandle, PushHolder>(t, "PushStream")
      .def(
          "wait_source_finished",
          [](PushHandle& self, double timeoutSec) {
            // The timeout becomes milliseconds, truncated, so 1.5 s is 1500 ms. waitWithoutLockFor
            // then calls waitSourceFinished with slices of it and passes back its boolean.
            return tesri::common::waitWithoutLockFor(
                std::chrono::milliseconds(static_cast<long long>(timeoutSec * 1000)),
                [&self](std::chrono::milliseconds slice) { return self.waitSourceFinished(slice); });
          },
          py::arg("timeout_sec"))
      .def("stop", tesri::common::releasingLock(&PushHandle::stop))
      .def("stats", [](const PushHandle& self) { return statsToDict(self.stats()); });

  // Everything after serial is keyword-only. By default there is no certificate verification,
  // realtime pacing, seed 1 and no extra headers.
  t.def("push", &startPush, py::arg("url"), py::arg("serial"), py::kw_only(), py::arg("duration_sec") = py::none(),
        py::arg("max_messages") = py::none(), py::arg("batch_period_ms") = 0, py::arg("verify") = false,
        py::arg("ca_file") = "", py::arg("keep_streaming") = false, py::arg("realtime") = true,
        py::arg("seed") = 1, py::arg("headers") = std::map<std::string, std::string>{},
        "Push a simulated device's stream to a streaming server URL.");

  t.def(
      "device_push_statistics",
      [] {
        py::dict out;
        // Keys are device serials, converted to Python str. Each value has the same keys as
        // PushStream.stats.
        for (const auto& entry : transports::pushStatistics()) {
          out[py::str(entry.first)] = statsToDict(entry.second);
        }
        return out;
      },
      "Statistics of each simulated device's latest HTTP push stream, by serial.");

  t.def(
      "set_device_ca",
      [](const std::string& serial, const std::string& caFile) {
        // The settings carry only the CA file and replace whatever the registry held for that
        // serial.
        transports::setDevicePushSettings(serial, transports::DevicePushSettings{caFile});
      },
      py::arg("serial"), py::arg("ca_file"), "CA file a simulated device trusts for the server certificate.");

  // Bound directly to clearDevicePushSettings, with no wrapper and no arguments.
  t.def("reset", &transports::clearDevicePushSettings, "Forget device settings and ended streams' statistics.");

  t.def("webrtc_rooms", &roomStates, "State of the simulated WebRTC rooms.");

  // leave runs with the Python lock released, because it joins the source's thread.
  py::class_<RoomDeviceHandle, RoomDeviceHolder>(t, "RoomDevice")
      .def("leave", tesri::common::releasingLock(&RoomDeviceHandle::leave))
      .def("messages_sent", &RoomDeviceHandle::messagesSent);
  t.def("join_room", &joinRoom, py::arg("room"), py::arg("serial"), py::arg("password") = "",
        py::arg("duration_sec") = py::none(), "Let a simulated device stream in a WebRTC room.");

  // Takes the server's shared pointer as Python holds it and returns its bound port, which shows
  // the port the system chose when the server was started on port 0.
  t.def(
      "bound_port", [](const std::shared_ptr<zendel::server::ZendelHttpServer>& server) { return server->boundPort(); },
      py::arg("server"), "Port a TesriGen2HttpServer listens on (useful with port 0).");

  // max_messages is required here, since the recording has no other end. seed defaults to 1, the
  // same as push.
  t.def("write_recording", &writeRecording, py::arg("path"), py::arg("serial"), py::arg("max_messages"),
        py::arg("seed") = 1, "Record a simulated device's first messages; returns per-type counts.");
  t.def("recording_index", &recordingIndex, py::arg("path"),
        "(message-type code, timestamp ns) of every whole record of a recording file.");
  t.def("read_recording", &readRecording, py::arg("path"),
        "Per-type counts of a recording file's whole records, and whether it ended at a damaged record.");
}

// Push streams are stopped first, then room devices, then the devices streaming on their own. The
// handles are only stopped: Python's references still own them, and their destructors stop them
// again later.
void stopTransports() {
  // stopAll reaches every handle that track() registered and that is still alive.
  tesri::common::liveObjects<PushHandle>().stopAll([](PushHandle& handle) { handle.stop(); });
  tesri::common::liveObjects<RoomDeviceHandle>().stopAll([](RoomDeviceHandle& handle) { handle.leave(); });
  // Simulated devices streaming on their own (start_streaming) stop too.
  sim::haltGen2Streams();
}

}  // namespace vandra::simctl
