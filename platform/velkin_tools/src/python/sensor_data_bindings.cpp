// Sensor samples: images, audio, motion, barometer, GNSS, PPG and beacons.
// These Python classes are the library records themselves, so the same
// type converts through the shared binding registry (AudioDataRecord).

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <velkin/tools/data_provider.h>
#include <record_fields/record_fields.h>

#include "bindings.h"

namespace py = pybind11;
using record_fields::fields;

namespace velkin::tools::python {
namespace {

using namespace velkin::tools::data_provider;

// One constructor argument of `PixelFrame`, checked as an attribute would be.
template <typename T>
void loadFrameArgument(const char* name, py::handle value, T& target) {
  // The FieldInfo pairs the class name with the attribute name, so each constructor argument is
  // checked and named the same way as the attribute of the same name.
  record_fields::loadArgument(record_fields::FieldInfo{"PixelFrame", name}, value, target);
}

// The frame from its eleven values: the record's members in order, except
// that the codec quality comes before the key-frame timestamp and index.
std::shared_ptr<PixelFrame> makePixelFrame(py::handle pixelFormat, py::handle encoding,
                                           py::handle width, py::handle height,
                                           py::handle stride, py::handle stride2,
                                           py::handle codecName, py::handle codecQuality,
                                           py::handle keyFrameTimestamp,
                                           py::handle keyFrameIndex, py::handle pixels) {
  // The frame is made as a shared_ptr because that is the holder type of the bound class, which is
  // what lets py::init take this factory. If any argument is refused, the exception leaves before
  // a Python object owns the frame, and the shared_ptr frees the partly filled record.
  auto frame = std::make_shared<PixelFrame>();
  loadFrameArgument("pixel_format", pixelFormat, frame->pixel_format);
  loadFrameArgument("encoding", encoding, frame->encoding);
  loadFrameArgument("width", width, frame->width);
  loadFrameArgument("height", height, frame->height);
  loadFrameArgument("stride", stride, frame->stride);
  loadFrameArgument("stride2", stride2, frame->stride2);
  loadFrameArgument("codec_name", codecName, frame->codec_name);
  // The loads follow the keyword order of the constructor, not the member order, so a refusal is
  // reported for the earliest bad argument in the call's own order.
  loadFrameArgument("codec_quality", codecQuality, frame->codec_quality);
  loadFrameArgument("key_frame_timestamp", keyFrameTimestamp, frame->key_frame_timestamp);
  loadFrameArgument("key_frame_index", keyFrameIndex, frame->key_frame_index);
  // Pixels are loaded last, so a bad header value fails before the largest value is converted.
  loadFrameArgument("pixels", pixels, frame->pixels);
  return frame;
}

// PixelFrame is bound differently from the other records: its fields are read-only and set only
// through the eleven-argument constructor, while ImageData and ImageDataRecord are
// default-constructed and filled through fields.
void bindImages(py::module_& m) {
  // The frame exports its pixel bytes through the buffer protocol, read-only:
  // `pixels` is a memoryview of the frame itself, so it keeps the frame alive
  // and copies nothing.
  py::class_<PixelFrame, std::shared_ptr<PixelFrame>> pixelFrame(m, "PixelFrame", "Pixel storage of one camera image",
                                                                  py::buffer_protocol());
  // The buffer is one-dimensional with one unsigned byte per item and stride 1. A frame holding 12
  // bytes reports shape (12,) and strides (1,), and it is marked read-only so Python cannot write
  // into the frame.
  pixelFrame.def_buffer([](PixelFrame& f) {
    // An empty frame still hands out a valid address.
    static std::uint8_t none = 0;
    // When the frame is empty the shape is 0, so the static byte is never read. Otherwise the
    // address points straight into the frame's vector, and no setter for pixels is bound here that
    // could reallocate it.
    std::uint8_t* data = f.pixels.empty() ? &none : f.pixels.data();
    return py::buffer_info(data, 1, py::format_descriptor<std::uint8_t>::format(), 1,
                           {static_cast<py::ssize_t>(f.pixels.size())}, {py::ssize_t{1}}, /*readonly=*/true);
  });
  // Moving the class object into fields hands the type over to the chained definitions. pybind11
  // tries the two constructors in order, so a call with no arguments takes the empty frame and any
  // other call needs all eleven arguments.
  fields(std::move(pixelFrame))
      .def(py::init<>())
      .def(py::init(&makePixelFrame), py::arg("pixel_format"), py::arg("encoding"),
           py::arg("width"), py::arg("height"), py::arg("stride"), py::arg("stride2"),
           py::arg("codec_name"), py::arg("codec_quality"), py::arg("key_frame_timestamp"),
           py::arg("key_frame_index"), py::arg("pixels"))
      .def_readonly("pixel_format", &PixelFrame::pixel_format)
      .def_readonly("encoding", &PixelFrame::encoding)
      .def_readonly("width", &PixelFrame::width)
      .def_readonly("height", &PixelFrame::height)
      .def_readonly("stride", &PixelFrame::stride)
      .def_readonly("stride2", &PixelFrame::stride2)
      .def_readonly("codec_name", &PixelFrame::codec_name)
      .def_property_readonly("codec_quality", &PixelFrame::codecQuality)
      .def_readonly("key_frame_timestamp", &PixelFrame::key_frame_timestamp)
      .def_readonly("key_frame_index", &PixelFrame::key_frame_index)
      .def_property_readonly(
          "pixels", [](const py::object& self) { return py::memoryview(self); },
          "The pixel bytes: a read-only memoryview of the frame's own storage (numpy.frombuffer takes it "
          "without a copy)");

  // ImageData has no constructor with arguments: a Python caller makes an empty record, then
  // assigns pixel_frame.
  fields(py::class_<ImageData>(m, "ImageData", "A camera image"))
      .defaultInit()
      .field<&ImageData::pixel_frame>("pixel_frame");

  // The two timestamps are kept apart: capture_timestamp_ns and arrival_timestamp_ns are separate
  // fields, exposed under the same names as the C++ members.
  fields(py::class_<ImageDataRecord>(m, "ImageDataRecord", "Capture record of a camera image"))
      .defaultInit()
      .field<&ImageDataRecord::camera_id>("camera_id")
      .field<&ImageDataRecord::group_id>("group_id")
      .field<&ImageDataRecord::group_mask>("group_mask")
      .field<&ImageDataRecord::frame_number>("frame_number")
      .field<&ImageDataRecord::exposure_duration>("exposure_duration")
      .field<&ImageDataRecord::gain>("gain")
      .field<&ImageDataRecord::capture_timestamp_ns>("capture_timestamp_ns")
      .field<&ImageDataRecord::arrival_timestamp_ns>("arrival_timestamp_ns")
      .field<&ImageDataRecord::temperature>("temperature");
}

void bindAudio(py::module_& m) {
  // AudioData carries the samples and their max_amplitude, while the matching capture times live
  // in AudioDataRecord below, so a block is described by the pair.
  fields(py::class_<AudioData>(m, "AudioData", "A block of audio samples"))
      .defaultInit()
      .field<&AudioData::data>("data")
      .field<&AudioData::max_amplitude>("max_amplitude");

  // This is the class the opening comment of the file names as going through the shared binding
  // registry, so its Python type is the C++ record itself.
  fields(py::class_<AudioDataRecord>(m, "AudioDataRecord", "Capture times of an audio block"))
      .defaultInit()
      .field<&AudioDataRecord::capture_timestamps_ns>("capture_timestamps_ns")
      .field<&AudioDataRecord::audio_muted>("audio_muted");
}

void bindMotion(py::module_& m) {
  // Each of the three valid flags sits beside its own sample field, so a reader checks accel_valid
  // before using accel_msec2, and the same for gyro and mag.
  fields(py::class_<MotionData>(m, "MotionData", "One IMU or magnetometer sample"))
      .defaultInit()
      .field<&MotionData::accel_valid>("accel_valid")
      .field<&MotionData::gyro_valid>("gyro_valid")
      .field<&MotionData::mag_valid>("mag_valid")
      .field<&MotionData::temperature>("temperature")
      .field<&MotionData::capture_timestamp_ns>("capture_timestamp_ns")
      .field<&MotionData::arrival_timestamp_ns>("arrival_timestamp_ns")
      .field<&MotionData::accel_msec2>("accel_msec2")
      .field<&MotionData::gyro_radsec>("gyro_radsec")
      .field<&MotionData::mag_tesla>("mag_tesla");

  // BarometerData has only a capture time; unlike MotionData, no arrival timestamp is exposed.
  fields(py::class_<BarometerData>(m, "BarometerData", "One barometer sample"))
      .defaultInit()
      .field<&BarometerData::capture_timestamp_ns>("capture_timestamp_ns")
      .field<&BarometerData::temperature>("temperature")
      .field<&BarometerData::pressure>("pressure");
}

void bindLocationAndHealth(py::module_& m) {
  // The Python names match the C++ members exactly, including the mixed-case verticalAccuracy, so
  // renaming a member means renaming the attribute here too.
  fields(py::class_<GpsData>(m, "GpsData", "A GNSS fix or a phone-reported location"))
      .defaultInit()
      .field<&GpsData::capture_timestamp_ns>("capture_timestamp_ns")
      .field<&GpsData::utc_time_ms>("utc_time_ms")
      .field<&GpsData::provider>("provider")
      .field<&GpsData::latitude>("latitude")
      .field<&GpsData::longitude>("longitude")
      .field<&GpsData::altitude>("altitude")
      .field<&GpsData::accuracy>("accuracy")
      .field<&GpsData::verticalAccuracy>("verticalAccuracy")
      .field<&GpsData::speed>("speed")
      .field<&GpsData::raw_data>("raw_data");

  // The units are in the member names (mA, µs) and are exposed unchanged.
  fields(py::class_<PpgData>(m, "PpgData", "One photoplethysmography sample"))
      .defaultInit()
      .field<&PpgData::capture_timestamp_ns>("capture_timestamp_ns")
      .field<&PpgData::value>("value")
      .field<&PpgData::led_current_ma>("led_current_ma")
      .field<&PpgData::integration_time_us>("integration_time_us");
}

void bindBeacons(py::module_& m) {
  // Besides the sighting time, the scan request start and complete times are exposed, each as its
  // own board timestamp field.
  fields(py::class_<BluetoothBeaconData>(m, "BluetoothBeaconData", "One Bluetooth beacon sighting"))
      .defaultInit()
      .field<&BluetoothBeaconData::system_timestamp_ns>("system_timestamp_ns")
      .field<&BluetoothBeaconData::board_timestamp_ns>("board_timestamp_ns")
      .field<&BluetoothBeaconData::board_scan_request_start_timestamp_ns>("board_scan_request_start_timestamp_ns")
      .field<&BluetoothBeaconData::board_scan_request_complete_timestamp_ns>("board_scan_request_complete_timestamp_ns")
      .field<&BluetoothBeaconData::unique_id>("unique_id")
      .field<&BluetoothBeaconData::tx_power>("tx_power")
      .field<&BluetoothBeaconData::rssi>("rssi")
      .field<&BluetoothBeaconData::freq_mhz>("freq_mhz");

  // rssi_per_antenna is exposed next to the single rssi value, the only per-antenna field in these
  // records.
  fields(py::class_<WifiBeaconData>(m, "WifiBeaconData", "One Wi-Fi beacon sighting"))
      .defaultInit()
      .field<&WifiBeaconData::system_timestamp_ns>("system_timestamp_ns")
      .field<&WifiBeaconData::board_timestamp_ns>("board_timestamp_ns")
      .field<&WifiBeaconData::board_scan_request_start_timestamp_ns>("board_scan_request_start_timestamp_ns")
      .field<&WifiBeaconData::board_scan_request_complete_timestamp_ns>("board_scan_request_complete_timestamp_ns")
      .field<&WifiBeaconData::ssid>("ssid")
      .field<&WifiBeaconData::bssid_mac>("bssid_mac")
      .field<&WifiBeaconData::rssi>("rssi")
      .field<&WifiBeaconData::freq_mhz>("freq_mhz")
      .field<&WifiBeaconData::rssi_per_antenna>("rssi_per_antenna");
}

}  // namespace

// Each group registers its classes on m. pybind11 raises an error if the same C++ type is
// registered twice, so this must run once per module.
void bindSensorData(py::module_& m) {
  bindImages(m);
  bindAudio(m);
  bindMotion(m);
  bindLocationAndHealth(m);
  bindBeacons(m);
}

}  // namespace velkin::tools::python
