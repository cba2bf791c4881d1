// _flatbufferOssConverter: decoding single device messages on request into
// velkin_tools objects. Each conversion method keeps its own type cache.

#include <memory>
#include <utility>

#include "registration.h"
#include "streams/type_cache.h"
#include "zendel/oss/flatbuffer_oss_converter.h"

namespace py = pybind11;

namespace tesri::vantor {

namespace {

using Converter = zendel::oss::IFlatbufferOssConverter;
using ConverterPtr = std::shared_ptr<Converter>;

// Answers None when the conversion produced nothing; otherwise the cache's conversion of the
// value, taken by const reference.
template <typename Value>
py::object single(const PythonTypeCache& cache, const std::optional<Value>& value) {
  if (!value) return py::none();
  return cache.toPython(*value);
}

// The decoded pair is the conversion's own: its first part is handed over
// (an image's frame is then taken, not copied, see PythonTypeCache).
template <typename First, typename Second>
py::object pair(const PythonTypeCache& cache, std::optional<std::pair<First, Second>>&& value) {
  // An empty result still gives a two-item tuple, (None, None), so a caller can always unpack two
  // values.
  if (!value) return py::make_tuple(py::none(), py::none());
  // The first part is converted and held before the second is touched; if the second conversion
  // throws, the finished first object is released with the stack.
  py::object first = cache.toPython(std::move(value->first));
  py::object second = cache.toPython(value->second);
  return py::make_tuple(std::move(first), std::move(second));
}

}  // namespace

}  // namespace tesri::vantor

// Registers _flatbufferOssConverter on module `m`. The constructor's flag goes straight to
// Converter::create, and every method forwards the SharedMessage to the matching converter call.
void exportMessageConverter(py::module_& m) {
  using namespace tesri::vantor;
  using zendel::SharedMessage;

  // ConverterPtr is the holder type, so Python instances own the converter through a
  // std::shared_ptr.
  py::class_<Converter, ConverterPtr>(m, "_flatbufferOssConverter")
      .def(py::init([](bool enableImageDecoding) { return Converter::create(enableImageDecoding); }))
      .def("to_image_data_and_record",
           [](Converter& self, const SharedMessage& message) {
             // A function-local static inside the lambda is one site per method, shared by every
             // converter instance and every call. C++ initialises it once, even with concurrent
             // first calls. typeCacheAt then resolves the cache for this method's site.
             static TypeCacheSite site;
             const PythonTypeCache& cache = typeCacheAt(site);
             // Image data and record come back together as a pair, so this answers a two-item
             // tuple, or (None, None) when decoding gives nothing.
             return pair(cache, self.toImageDataAndRecord(message));
           },
           py::arg("shared_message"))
      .def("to_audio",
           [](Converter& self, const SharedMessage& message) {
             static TypeCacheSite site;
             const PythonTypeCache& cache = typeCacheAt(site);
             // Audio also decodes to a pair and takes the same tuple shape as the image method.
             return pair(cache, self.toAudio(message));
           },
           py::arg("shared_message"))
      .def("to_barometer",
           [](Converter& self, const SharedMessage& message) {
             static TypeCacheSite site;
             const PythonTypeCache& cache = typeCacheAt(site);
             // The single-value methods below all answer one object, or None when the converter
             // returns an empty optional.
             return single(cache, self.toBarometer(message));
           },
           py::arg("shared_message"))
      .def("to_imu",
           [](Converter& self, const SharedMessage& message) {
             static TypeCacheSite site;
             const PythonTypeCache& cache = typeCacheAt(site);
             return single(cache, self.toImu(message));
           },
           py::arg("shared_message"))
      .def("to_magnetometer",
           [](Converter& self, const SharedMessage& message) {
             static TypeCacheSite site;
             const PythonTypeCache& cache = typeCacheAt(site);
             return single(cache, self.toMagnetometer(message));
           },
           py::arg("shared_message"))
      .def("to_eye_gaze",
           [](Converter& self, const SharedMessage& message) {
             static TypeCacheSite site;
             const PythonTypeCache& cache = typeCacheAt(site);
             return single(cache, self.toEyeGaze(message));
           },
           py::arg("shared_message"))
      .def("to_hand_pose",
           [](Converter& self, const SharedMessage& message) {
             static TypeCacheSite site;
             const PythonTypeCache& cache = typeCacheAt(site);
             return single(cache, self.toHandPose(message));
           },
           py::arg("shared_message"))
      .def("to_vio_result",
           [](Converter& self, const SharedMessage& message) {
             static TypeCacheSite site;
             const PythonTypeCache& cache = typeCacheAt(site);
             return single(cache, self.toVioResult(message));
           },
           py::arg("shared_message"))
      .def("to_vio_high_freq_pose",
           [](Converter& self, const SharedMessage& message) {
             static TypeCacheSite site;
             const PythonTypeCache& cache = typeCacheAt(site);
             // High-frequency poses arrive as a sequence, so they take neither helper and are
             // converted here one by one.
             const auto poses = self.toVioHighFreqPose(message);
             // Both returns are wrapped in py::object so the lambda has one deduced return type.
             // An absent result gives None, but a present empty sequence gives an empty list.
             if (!poses) return py::object(py::none());
             py::list list;
             // Poses are appended in the converter's order, each through the same cache.
             for (const auto& pose : *poses) list.append(cache.toPython(pose));
             return py::object(std::move(list));
           },
           py::arg("shared_message"))
      .def("to_gnss",
           [](Converter& self, const SharedMessage& message) {
             static TypeCacheSite site;
             const PythonTypeCache& cache = typeCacheAt(site);
             return single(cache, self.toGnss(message));
           },
           py::arg("shared_message"))
      .def("to_phone_location",
           [](Converter& self, const SharedMessage& message) {
             static TypeCacheSite site;
             const PythonTypeCache& cache = typeCacheAt(site);
             return single(cache, self.toPhoneLocation(message));
           },
           py::arg("shared_message"))
      .def("to_ppg",
           [](Converter& self, const SharedMessage& message) {
             static TypeCacheSite site;
             const PythonTypeCache& cache = typeCacheAt(site);
             return single(cache, self.toPpg(message));
           },
           py::arg("shared_message"))
      .def("to_bluetooth_beacon",
           [](Converter& self, const SharedMessage& message) {
             static TypeCacheSite site;
             const PythonTypeCache& cache = typeCacheAt(site);
             return single(cache, self.toBluetoothBeacon(message));
           },
           py::arg("shared_message"))
      .def("to_wifi_beacon",
           [](Converter& self, const SharedMessage& message) {
             static TypeCacheSite site;
             const PythonTypeCache& cache = typeCacheAt(site);
             return single(cache, self.toWifiBeacon(message));
           },
           py::arg("shared_message"))
      .def("set_calibration", &Converter::setCalibration, py::arg("calibration_json"));
}
