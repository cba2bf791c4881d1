// vandra_sim.gen1: control of the simulated first-generation devices.
#include <pybind11/stl.h>

#include <array>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "gen1/registry.h"
#include "gen1/sim_content.h"
#include "gen1/stream_counters.h"
#include "gen1/stream_event.h"
#include "gen1/thread_census.h"
#include "gen1/settings.h"
#include "simctl.h"
#include "tesri/common/lock_release.h"

namespace py = pybind11;

namespace vandra::simctl {
namespace {

using gen1::Registry;
using velkin::tools::data_provider::BarometerData;
using velkin::tools::data_provider::MotionData;

// An empty serial picks the registry's default device; any other serial must be registered. Both
// kinds of miss raise ValueError, so every entry point below that takes a serial fails the same
// way before it touches a device.
std::shared_ptr<gen1::DeviceState> deviceFor(const std::string& serial) {
  auto device = serial.empty() ? Registry::instance().defaultDevice() : Registry::instance().find(serial);
  if (!device) {
    throw py::value_error(serial.empty() ? "no simulated device" : "no simulated device " + serial);
  }
  return device;
}

// Looks the device up again for each event, so an event for a device removed in the meantime
// raises instead of being queued.
void publish(const std::string& serial, const gen1::StreamEvent& event) { deviceFor(serial)->stream->publish(event); }

// Copies a dict entry into the member only when the key is present, so absent keys keep whatever
// value the member already had. A present value of the wrong type fails in the cast.
template <typename T>
void readField(const py::dict& fields, const char* name, T& member) {
  if (fields.contains(name)) {
    member = fields[name].cast<T>();
  }
}

// Starts from a default MotionData and overrides only the keys given. For example, {"temperature":
// 30.5} yields a default sample with only its temperature set.
MotionData motionFrom(const py::dict& fields) {
  MotionData sample;
  readField(fields, "accel_valid", sample.accel_valid);
  readField(fields, "gyro_valid", sample.gyro_valid);
  readField(fields, "mag_valid", sample.mag_valid);
  readField(fields, "temperature", sample.temperature);
  readField(fields, "capture_timestamp_ns", sample.capture_timestamp_ns);
  readField(fields, "arrival_timestamp_ns", sample.arrival_timestamp_ns);
  readField(fields, "accel_msec2", sample.accel_msec2);
  readField(fields, "gyro_radsec", sample.gyro_radsec);
  readField(fields, "mag_tesla", sample.mag_tesla);
  return sample;
}

// Converts whichever alternative the call argument holds with py::cast, so each logged argument
// gets its own type's Python conversion.
py::object argToPython(const gen1::CallArg& arg) {
  return std::visit([](const auto& value) -> py::object { return py::cast(value); }, arg);
}

// Builds a tuple of the same length as the argument list, in call order; a call without arguments
// gives an empty tuple.
py::tuple argsToPython(const std::vector<gen1::CallArg>& args) {
  py::tuple result(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    result[i] = argToPython(args[i]);
  }
  return result;
}

// The keys are the names eventKindName gives for each index below kEventKindCount. Each counter is
// loaded on its own, so values read while events flow are not one consistent snapshot across
// kinds.
py::dict countersToPython(const std::array<std::atomic<std::uint64_t>, gen1::kEventKindCount>& counters) {
  py::dict result;
  for (int k = 0; k < gen1::kEventKindCount; ++k) {
    result[gen1::eventKindName(static_cast<gen1::EventKind>(k))] = counters[static_cast<std::size_t>(k)].load();
  }
  return result;
}

void emitImage(std::uint8_t pixelFormat, std::uint32_t width, std::uint32_t height, std::uint32_t pitch,
               std::uint64_t frameNumber, const py::dict& record, bool withPixels, const std::string& serial) {
  // A row must fit in the pitch: the pixels are written row by row.
  const auto layout = velkin::tools::data_provider::pixelLayout(pixelFormat);
  // The width is widened to size_t before multiplying, so a large width cannot wrap in 32 bits.
  // For example, a layout with 3 channels of 1-byte elements and width 640 gives 1920 row bytes:
  // pitch 1000 is rejected, and pitch 0 skips the check.
  const std::size_t rowBytes = std::size_t{width} * layout.channels * layout.element_size;
  if (pitch != 0 && pitch < rowBytes) {
    throw py::value_error("pitch " + std::to_string(pitch) + " is smaller than a row of " + std::to_string(rowBytes) +
                          " bytes");
  }
  // The shape only decides how makeImage builds the image. The record fields below are written
  // afterwards and so win, e.g. a record frame_number overwrites whatever frame number makeImage
  // put in the record.
  gen1::content::ImageShape shape;
  shape.pixel_format = pixelFormat;
  shape.width = width;
  shape.height = height;
  shape.pitch = pitch;
  shape.frame_number = frameNumber;
  readField(record, "camera_id", shape.camera_id);
  tesri::sdk::ImageEvent image = gen1::content::makeImage(shape);
  auto& r = image.second;
  readField(record, "group_id", r.group_id);
  readField(record, "group_mask", r.group_mask);
  readField(record, "frame_number", r.frame_number);
  readField(record, "exposure_duration", r.exposure_duration);
  readField(record, "gain", r.gain);
  readField(record, "capture_timestamp_ns", r.capture_timestamp_ns);
  readField(record, "arrival_timestamp_ns", r.arrival_timestamp_ns);
  readField(record, "temperature", r.temperature);
  // The pixel frame is dropped only after the image is built, so the published event keeps its
  // full record but carries no pixels.
  if (!withPixels) {
    image.first.pixel_frame.reset();
  }
  publish(serial, image);
}

}  // namespace

void initGen1(py::module_& m) {
  py::module_ g = m.def_submodule("gen1", "Simulated first-generation devices");
  g.attr("DEFAULT_SERIAL") = Registry::kDefaultSerial;
  g.attr("DEFAULT_IP") = Registry::kDefaultIp;

  // Clears the registry and also the stream counters, which are kept for all devices together and
  // would otherwise carry over from one test to the next.
  g.def("reset", [] { Registry::instance().reset(); gen1::streamCounters().reset(); },
        "Back to the one default device, no injected errors, empty call log and counters.");
  g.def("add_device", [](const std::string& serial, const std::string& ip, const std::string& product, bool usb) {
    return Registry::instance().addDevice(serial, ip, product, usb);
  }, py::arg("serial"), py::arg("ip") = "", py::arg("product") = Registry::kDefaultProduct, py::arg("usb") = true);
  g.def("remove_device", [](const std::string& serial) { return Registry::instance().removeDevice(serial); },
        py::arg("serial"));
  g.def("devices", [] {
    std::vector<std::string> serials;
    for (const auto& device : Registry::instance().devices()) serials.push_back(device->serial);
    return serials;
  });

  g.def("inject_error", [](const std::string& operation, int code, const std::string& message, int times) {
    Registry::instance().injectError(operation, tesri::sdk::Error<int>{code, message}, times);
  }, py::arg("operation"), py::arg("code"), py::arg("message") = "", py::arg("times") = -1,
        "Fail the next `times` calls of the operation (its Python name; all calls when negative).");
  g.def("clear_errors", [] { Registry::instance().clearErrors(); });

  g.def("calls", [] {
    py::list result;
    for (const auto& call : Registry::instance().calls()) {
      result.append(py::make_tuple(call.serial, call.operation, argsToPython(call.args)));
    }
    return result;
  }, "Every library call so far as (serial, operation, args).");
  g.def("clear_calls", [] { Registry::instance().clearCalls(); });
  // Scans from the newest logged call backwards, so when an operation ran several times its most
  // recent arguments are returned; no match gives None.
  g.def("last_call", [](const std::string& operation) -> py::object {
    const auto calls = Registry::instance().calls();
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      if (it->operation == operation) return argsToPython(it->args);
    }
    return py::none();
  }, py::arg("operation"), "Arguments of the last call of the operation, or None.");

  g.def("log_level", [] { return static_cast<int>(tesri::sdk::settings::currentLogLevel()); });
  g.def("default_adb_path", [] { return tesri::sdk::settings::defaultAdbPath(); });

  // Holds the device mutex while replacing the list, so a reader that takes the same mutex sees
  // either the old list or the new one. Each profile gets its name, an empty second field, "{}" as
  // its third field and an empty fourth.
  g.def("set_recording_profiles", [](const std::vector<std::string>& names, const std::string& serial) {
    auto device = deviceFor(serial);
    const std::lock_guard<std::mutex> lock(device->mutex);
    device->profiles.clear();
    for (const auto& name : names) device->profiles.push_back(tesri::sdk::SensorsProfile{name, "", "{}", {}});
  }, py::arg("names"), py::arg("serial") = "");

  // Each tuple becomes one WifiNetwork. Its integers are cast one by one to WifiAuthentication,
  // and a None signal stays an empty optional. The list is replaced, not extended, under the
  // device mutex.
  g.def("set_visible_networks",
        [](const std::vector<std::tuple<std::string, std::vector<int>, std::optional<std::int32_t>>>& networks,
           const std::string& serial) {
          auto device = deviceFor(serial);
          const std::lock_guard<std::mutex> lock(device->mutex);
          device->visibleNetworks.clear();
          for (const auto& [ssid, auth, signal] : networks) {
            tesri::sdk::WifiNetwork network{ssid, {}, signal};
            for (const int mode : auth) network.auth.push_back(static_cast<tesri::sdk::WifiAuthentication>(mode));
            device->visibleNetworks.push_back(std::move(network));
          }
        },
        py::arg("networks"), py::arg("serial") = "",
        "What a Wi-Fi scan finds: (ssid, authentication values, signal or None) per network.");

  // A pitch of 0 skips the row check in emitImage, and the empty default record leaves the record
  // as makeImage built it.
  g.def("emit_image", &emitImage, py::arg("pixel_format"), py::arg("width"), py::arg("height"),
        py::arg("pitch") = 0, py::arg("frame_number") = 0, py::arg("record") = py::dict(),
        py::arg("with_pixels") = true, py::arg("serial") = "",
        "Queue an image of any pixel format (0-18) with deterministic pixels to the device's subscribers.");
  // The samples go into the data half of the event, and the timestamps and mute flag into its
  // record half, each as given.
  g.def("emit_audio", [](const std::vector<std::int32_t>& samples, const std::vector<std::int64_t>& timestamps,
                         std::uint8_t muted, const std::string& serial) {
    tesri::sdk::AudioEvent audio;
    audio.first.data = samples;
    audio.second.capture_timestamps_ns = timestamps;
    audio.second.audio_muted = muted;
    publish(serial, audio);
  }, py::arg("samples"), py::arg("timestamps") = std::vector<std::int64_t>{}, py::arg("muted") = 0,
        py::arg("serial") = "");
  // Each dict becomes one sample through motionFrom, so missing keys stay at MotionData defaults;
  // an empty list publishes an empty batch.
  g.def("emit_imu", [](const std::vector<py::dict>& samples, std::int32_t index, const std::string& serial) {
    tesri::sdk::ImuBatch batch;
    batch.imu_index = index;
    for (const auto& sample : samples) batch.samples.push_back(motionFrom(sample));
    publish(serial, batch);
  }, py::arg("samples"), py::arg("imu_index") = 0, py::arg("serial") = "");
  g.def("emit_magneto", [](const py::dict& sample, const std::string& serial) {
    publish(serial, gen1::MagnetoEvent{motionFrom(sample)});
  }, py::arg("sample"), py::arg("serial") = "");
  g.def("emit_baro", [](std::int64_t timestamp, double temperature, double pressure, const std::string& serial) {
    publish(serial, BarometerData{timestamp, temperature, pressure});
  }, py::arg("capture_timestamp_ns"), py::arg("temperature"), py::arg("pressure"), py::arg("serial") = "");
  // The integer code is cast to ErrorCode and published together with the message as one failure
  // event.
  g.def("emit_failure", [](int code, const std::string& message, const std::string& serial) {
    publish(serial, gen1::FailureEvent{static_cast<tesri::sdk::ErrorCode>(code), message});
  }, py::arg("code"), py::arg("message"), py::arg("serial") = "");

  g.def("emit_imu_burst", [](std::uint32_t batches, std::uint32_t samplesPerBatch, const std::string& serial) {
    // The device is looked up while the interpreter lock is still held, so an unknown serial
    // raises a Python error before the burst starts.
    auto device = deviceFor(serial);
    // The whole loop runs with the interpreter lock released, so other Python threads are not held
    // up while the batches are queued.
    tesri::common::withoutLock([&] {
      for (std::uint32_t b = 0; b < batches; ++b) {
        tesri::sdk::ImuBatch batch;
        // Batches alternate imu_index 0 and 1, and the sample number n runs on across batches. For
        // example, batch b=2 with 10 samples per batch has index 0 and n from 20 to 29, and passes
        // 20000 to 29000 as the third argument of imuSample.
        batch.imu_index = static_cast<std::int32_t>(b % 2);
        for (std::uint32_t k = 0; k < samplesPerBatch; ++k) {
          const std::uint64_t n = std::uint64_t{b} * samplesPerBatch + k;
          batch.samples.push_back(gen1::content::imuSample(batch.imu_index, n, static_cast<std::int64_t>(n) * 1000));
        }
        device->stream->publish(batch);
      }
    });
  }, py::arg("batches"), py::arg("samples_per_batch"), py::arg("serial") = "",
        "Queue IMU batches as fast as possible (for benchmarks).");
  g.def("emit_image_burst", [](std::uint32_t count, std::uint8_t pixelFormat, std::uint32_t width,
                               std::uint32_t height, const std::string& serial) {
    auto device = deviceFor(serial);
    tesri::common::withoutLock([&] {
      gen1::content::ImageShape shape;
      shape.pixel_format = pixelFormat;
      shape.width = width;
      shape.height = height;
      shape.camera_id = tesri::sdk::CameraId::Rgb;
      // The image is built once and the same event is published count times, so the cost of
      // building it is paid only once per burst.
      const tesri::sdk::ImageEvent image = gen1::content::makeImage(shape);
      for (std::uint32_t i = 0; i < count; ++i) {
        device->stream->publish(image);
      }
    });
  }, py::arg("count"), py::arg("pixel_format"), py::arg("width"), py::arg("height"), py::arg("serial") = "",
        "Queue one image `count` times as fast as possible (for benchmarks; the pixels are shared).");

  // These counters are per event kind, not per device; reset() sets them back.
  g.def("delivered", [] { return countersToPython(gen1::streamCounters().delivered); },
        "Events handed to observers, per kind.");
  g.def("dropped", [] { return countersToPython(gen1::streamCounters().dropped); },
        "Events dropped (full queue, stopped subscription, no observer), per kind.");
  // The count is loaded once and may change right after it is returned.
  g.def("live_threads", [] { return gen1::liveThreadCount().load(); },
        "Simulator threads (stream producers, delivery threads) still running.");
}

}  // namespace vandra::simctl
