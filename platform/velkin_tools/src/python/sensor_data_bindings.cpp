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

#include "bindings.h"
#include "strict_fields.h"

namespace py = pybind11;

namespace velkin::tools::python {
namespace {

using namespace velkin::tools::data_provider;

std::shared_ptr<PixelFrame> makePixelFrame(std::uint8_t pixelFormat, std::uint8_t encoding,
                                           std::uint32_t width, std::uint32_t height,
                                           std::uint32_t stride, std::uint32_t stride2,
                                           std::string codecName, std::uint8_t codecQuality,
                                           double keyFrameTimestamp, std::uint32_t keyFrameIndex,
                                           std::vector<std::uint8_t> pixels) {
  auto frame = std::make_shared<PixelFrame>();
  frame->pixel_format = pixelFormat;
  frame->encoding = encoding;
  frame->width = width;
  frame->height = height;
  frame->stride = stride;
  frame->stride2 = stride2;
  frame->codec_name = std::move(codecName);
  frame->codec_quality = codecQuality;
  frame->key_frame_timestamp = keyFrameTimestamp;
  frame->key_frame_index = keyFrameIndex;
  frame->pixels = std::move(pixels);
  return frame;
}

void bindImages(py::module_& m) {
  fields(py::class_<PixelFrame, std::shared_ptr<PixelFrame>>(m, "PixelFrame",
                                                      "Pixel storage of one camera image"))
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
          "pixels",
          [](const PixelFrame& f) {
            return py::bytes(reinterpret_cast<const char*>(f.pixels.data()), f.pixels.size());
          },
          "The pixel bytes");

  fields(py::class_<ImageData>(m, "ImageData", "A camera image"))
      .def(py::init<>())
      .field("pixel_frame", &ImageData::pixel_frame);

  fields(py::class_<ImageDataRecord>(m, "ImageDataRecord", "Capture record of a camera image"))
      .def(py::init<>())
      .field("camera_id", &ImageDataRecord::camera_id)
      .field("group_id", &ImageDataRecord::group_id)
      .field("group_mask", &ImageDataRecord::group_mask)
      .field("frame_number", &ImageDataRecord::frame_number)
      .field("exposure_duration", &ImageDataRecord::exposure_duration)
      .field("gain", &ImageDataRecord::gain)
      .field("capture_timestamp_ns", &ImageDataRecord::capture_timestamp_ns)
      .field("arrival_timestamp_ns", &ImageDataRecord::arrival_timestamp_ns)
      .field("temperature", &ImageDataRecord::temperature);
}

void bindAudio(py::module_& m) {
  fields(py::class_<AudioData>(m, "AudioData", "A block of audio samples"))
      .def(py::init<>())
      .field("data", &AudioData::data)
      .field("max_amplitude", &AudioData::max_amplitude);

  fields(py::class_<AudioDataRecord>(m, "AudioDataRecord", "Capture times of an audio block"))
      .def(py::init<>())
      .field("capture_timestamps_ns", &AudioDataRecord::capture_timestamps_ns)
      .field("audio_muted", &AudioDataRecord::audio_muted);
}

void bindMotion(py::module_& m) {
  fields(py::class_<MotionData>(m, "MotionData", "One IMU or magnetometer sample"))
      .def(py::init<>())
      .field("accel_valid", &MotionData::accel_valid)
      .field("gyro_valid", &MotionData::gyro_valid)
      .field("mag_valid", &MotionData::mag_valid)
      .field("temperature", &MotionData::temperature)
      .field("capture_timestamp_ns", &MotionData::capture_timestamp_ns)
      .field("arrival_timestamp_ns", &MotionData::arrival_timestamp_ns)
      .field("accel_msec2", &MotionData::accel_msec2)
      .field("gyro_radsec", &MotionData::gyro_radsec)
      .field("mag_tesla", &MotionData::mag_tesla);

  fields(py::class_<BarometerData>(m, "BarometerData", "One barometer sample"))
      .def(py::init<>())
      .field("capture_timestamp_ns", &BarometerData::capture_timestamp_ns)
      .field("temperature", &BarometerData::temperature)
      .field("pressure", &BarometerData::pressure);
}

void bindLocationAndHealth(py::module_& m) {
  fields(py::class_<GpsData>(m, "GpsData", "A GNSS fix or a phone-reported location"))
      .def(py::init<>())
      .field("capture_timestamp_ns", &GpsData::capture_timestamp_ns)
      .field("utc_time_ms", &GpsData::utc_time_ms)
      .field("provider", &GpsData::provider)
      .field("latitude", &GpsData::latitude)
      .field("longitude", &GpsData::longitude)
      .field("altitude", &GpsData::altitude)
      .field("accuracy", &GpsData::accuracy)
      .field("verticalAccuracy", &GpsData::verticalAccuracy)
      .field("speed", &GpsData::speed)
      .field("raw_data", &GpsData::raw_data);

  fields(py::class_<PpgData>(m, "PpgData", "One photoplethysmography sample"))
      .def(py::init<>())
      .field("capture_timestamp_ns", &PpgData::capture_timestamp_ns)
      .field("value", &PpgData::value)
      .field("led_current_ma", &PpgData::led_current_ma)
      .field("integration_time_us", &PpgData::integration_time_us);
}

void bindBeacons(py::module_& m) {
  fields(py::class_<BluetoothBeaconData>(m, "BluetoothBeaconData", "One Bluetooth beacon sighting"))
      .def(py::init<>())
      .field("system_timestamp_ns", &BluetoothBeaconData::system_timestamp_ns)
      .field("board_timestamp_ns", &BluetoothBeaconData::board_timestamp_ns)
      .field("board_scan_request_start_timestamp_ns",
                     &BluetoothBeaconData::board_scan_request_start_timestamp_ns)
      .field("board_scan_request_complete_timestamp_ns",
                     &BluetoothBeaconData::board_scan_request_complete_timestamp_ns)
      .field("unique_id", &BluetoothBeaconData::unique_id)
      .field("tx_power", &BluetoothBeaconData::tx_power)
      .field("rssi", &BluetoothBeaconData::rssi)
      .field("freq_mhz", &BluetoothBeaconData::freq_mhz);

  fields(py::class_<WifiBeaconData>(m, "WifiBeaconData", "One Wi-Fi beacon sighting"))
      .def(py::init<>())
      .field("system_timestamp_ns", &WifiBeaconData::system_timestamp_ns)
      .field("board_timestamp_ns", &WifiBeaconData::board_timestamp_ns)
      .field("board_scan_request_start_timestamp_ns",
                     &WifiBeaconData::board_scan_request_start_timestamp_ns)
      .field("board_scan_request_complete_timestamp_ns",
                     &WifiBeaconData::board_scan_request_complete_timestamp_ns)
      .field("ssid", &WifiBeaconData::ssid)
      .field("bssid_mac", &WifiBeaconData::bssid_mac)
      .field("rssi", &WifiBeaconData::rssi)
      .field("freq_mhz", &WifiBeaconData::freq_mhz)
      .field("rssi_per_antenna", &WifiBeaconData::rssi_per_antenna);
}

}  // namespace

void bindSensorData(py::module_& m) {
  bindImages(m);
  bindAudio(m);
  bindMotion(m);
  bindLocationAndHealth(m);
  bindBeacons(m);
}

}  // namespace velkin::tools::python
