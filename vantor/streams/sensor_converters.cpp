// Conversions of sensor records into velkin_tools objects: camera images with
// their frame records, audio, barometer, motion, GNSS, PPG, beacons and the
// device calibration. Attributes are set in a fixed order on new instances,
// or, for the package's own unchanged classes, their records filled directly
// (tesri/common/sensor_writers.h).

#include <memory>
#include <stdexcept>
#include <utility>

#include "tesri/common/py_values.h"
#include "tesri/common/sensor_writers.h"
#include "streams/type_cache.h"
#include "zendel/oss/device_calibration_json.h"

namespace py = pybind11;

namespace tesri::vantor {

namespace {

using pyvalue::Name;
using pyvalue::of;
using pyvalue::set;
using records::RecordClass;

const Name kPixelFrameAttr("pixel_frame");

py::object callNoArgs(const py::object& cls) { return pyvalue::steal(PyObject_CallNoArgs(cls.ptr())); }

// The frame that calling PixelFrame with the library frame's eleven values
// makes (the codec quality as its accessor reads it), bytes copied.
std::shared_ptr<dp::PixelFrame> copyFrame(const dp::PixelFrame& frame) {
  auto copy = std::make_shared<dp::PixelFrame>();
  records::fillMember(copy->codec_name, frame.codec_name);
  copy->pixel_format = frame.pixel_format;
  copy->encoding = frame.encoding;
  copy->width = frame.width;
  copy->height = frame.height;
  copy->stride = frame.stride;
  copy->stride2 = frame.stride2;
  copy->codec_quality = frame.codecQuality();
  copy->key_frame_timestamp = frame.key_frame_timestamp;
  copy->key_frame_index = frame.key_frame_index;
  copy->pixels = frame.pixels;
  return copy;
}

// The frame itself, for a new object to keep, when `frame` is its only owner
// (its codec quality as the accessor reads it, as in a copy); otherwise a
// copy. Taking it spares copying the pixels, and a second buffer of the
// frame's size for every image.
std::shared_ptr<dp::PixelFrame> takeFrame(std::shared_ptr<dp::PixelFrame>&& frame) {
  if (frame.use_count() != 1) return copyFrame(*frame);
  pyvalue::of(frame->codec_name);  // raises UnicodeDecodeError as the copy's assignment would
  frame->codec_quality = frame->codecQuality();
  return std::move(frame);
}

// The class `name` of the sensor-data module, looked up at this call.
py::object sensorDataClass(const py::object& sensorData, const char* name) { return sensorData.attr(name); }

}  // namespace

py::object PythonTypeCache::make(Entry e) const { return callNoArgs(entry(e)); }

template <typename OwnFrame>
py::object PythonTypeCache::imageOf(const dp::PixelFrame& frame, OwnFrame&& ownFrame) const {
  const records::PackageClass& ownFrameClass = own(RecordClass::PixelFrame);
  const records::PackageClass& ownImage = own(RecordClass::ImageData);
  const bool directFrame = ownFrameClass.unchanged(entry(kPixelFrame).ptr());
  if (directFrame && ownImage.unchanged(entry(kImageData).ptr())) {
    dp::ImageData* target = nullptr;
    py::object result = ownImage.make<RecordClass::ImageData>(target);
    target->pixel_frame = ownFrame();
    return result;
  }
  py::object pixelFrame;
  if (directFrame) {
    dp::PixelFrame* target = nullptr;
    pixelFrame = ownFrameClass.make<RecordClass::PixelFrame>(target);
    *target = std::move(*ownFrame());
  } else {
    py::object pixels = pyvalue::steal(PyList_New(static_cast<Py_ssize_t>(frame.pixels.size())));
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
      PyList_SET_ITEM(pixels.ptr(), static_cast<Py_ssize_t>(i), of(frame.pixels[i]).release().ptr());
    }
    pixelFrame = entry(kPixelFrame)(of(frame.pixel_format), of(frame.encoding), of(frame.width), of(frame.height),
                                    of(frame.stride), of(frame.stride2), of(frame.codec_name),
                                    of(frame.codecQuality()), of(frame.key_frame_timestamp),
                                    of(frame.key_frame_index), pixels);
  }
  py::object result = make(kImageData);
  set(result, kPixelFrameAttr, pixelFrame);
  return result;
}

namespace {

void requireFrame(const dp::ImageData& image) {
  if (!image.pixel_frame) {
    PyErr_SetString(PyExc_ValueError, "image has no pixel frame");
    throw py::error_already_set();
  }
}

}  // namespace

py::object PythonTypeCache::toPython(const dp::ImageData& image) const {
  requireFrame(image);
  const dp::PixelFrame& frame = *image.pixel_frame;
  return imageOf(frame, [&frame] { return copyFrame(frame); });
}

py::object PythonTypeCache::toPython(dp::ImageData&& image) const {
  requireFrame(image);
  const dp::PixelFrame& frame = *image.pixel_frame;
  return imageOf(frame, [&image] { return takeFrame(std::move(image.pixel_frame)); });
}

py::object PythonTypeCache::toPython(const dp::ImageDataRecord& r) const {
  return records::convert<records::ImageDataRecordWriter>(entry(kImageDataRecord), own(RecordClass::ImageDataRecord),
                                                          r);
}

py::object PythonTypeCache::toPython(const dp::AudioData& audio) const {
  return records::convert<records::AudioDataWriter>(entry(kAudioData), own(RecordClass::AudioData), audio);
}

py::object PythonTypeCache::toPython(const dp::AudioDataRecord& r) const {
  return records::convert<records::AudioDataRecordWriter>(entry(kAudioDataRecord), own(RecordClass::AudioDataRecord),
                                                          r);
}

py::object PythonTypeCache::toPython(const dp::BarometerData& s) const {
  return records::convert<records::BarometerDataWriter>(entry(kBarometerData), own(RecordClass::BarometerData), s);
}

py::object PythonTypeCache::toPython(const dp::MotionData& s) const {
  return records::convert<records::MotionDataWriter>(entry(kMotionData), own(RecordClass::MotionData), s);
}

py::object PythonTypeCache::toPython(const std::vector<dp::MotionData>& samples) const {
  return listOf(*this, samples);
}

py::object PythonTypeCache::toPython(const dp::GpsData& s) const {
  return records::convert<records::GpsDataWriter>(sensorDataClass(entry(kSensorData), "GpsData"),
                                                  own(RecordClass::GpsData), s);
}

py::object PythonTypeCache::toPython(const dp::PpgData& s) const {
  return records::convert<records::PpgDataWriter>(sensorDataClass(entry(kSensorData), "PpgData"),
                                                  own(RecordClass::PpgData), s);
}

py::object PythonTypeCache::toPython(const dp::BluetoothBeaconData& b) const {
  return records::convert<records::BluetoothBeaconDataWriter>(
      sensorDataClass(entry(kSensorData), "BluetoothBeaconData"), own(RecordClass::BluetoothBeaconData), b);
}

py::object PythonTypeCache::toPython(const std::vector<dp::BluetoothBeaconData>& beacons) const {
  return listOf(*this, beacons);
}

py::object PythonTypeCache::toPython(const dp::WifiBeaconData& w) const {
  return records::convert<records::WifiBeaconDataWriter>(sensorDataClass(entry(kSensorData), "WifiBeaconData"),
                                                         own(RecordClass::WifiBeaconData), w);
}

py::object PythonTypeCache::toPython(const std::vector<dp::WifiBeaconData>& beacons) const {
  return listOf(*this, beacons);
}

py::object PythonTypeCache::toPython(const velkin::tools::calibration::DeviceCalibration& calibration) const {
  const std::string json = zendel::oss::deviceCalibrationToJson(calibration);
  const py::object fromJson = entry(kCalibration).attr("device_calibration_from_json_string");
  return fromJson(of(json));
}

}  // namespace tesri::vantor
