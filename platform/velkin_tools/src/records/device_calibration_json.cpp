// Conversion of device calibrations to and from their JSON form.

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <velkin/tools/calibration/device_calibration_json.h>

namespace velkin::tools::calibration {
namespace {

using nlohmann::json;

// Written as [x, y, z], the same three-entry list that vectorFromJson requires.
json vectorToJson(const Eigen::Vector3d& v) { return json::array({v.x(), v.y(), v.z()}); }

// Row-major: rows[r][c] holds m(r, c), which is the order matrixFromJson reads back. For example,
// the 1.02 at m(1, 1) lands in rows[1][1].
json matrixToJson(const Eigen::Matrix3d& m) {
  json rows = json::array();
  for (int r = 0; r < 3; ++r) {
    rows.push_back(json::array({m(r, 0), m(r, 1), m(r, 2)}));
  }
  return rows;
}

// Stores the rotation as four numbers in w, x, y, z order, the order Eigen's Quaterniond(w, x, y,
// z) constructor takes in transformFromJson.
json transformToJson(const SE3d& t) {
  const auto& q = t.unit_quaternion();
  return {{"quaternion_wxyz", json::array({q.w(), q.x(), q.y(), q.z()})},
          {"translation", vectorToJson(t.translation())}};
}

json rectificationToJson(const LinearRectification& r) {
  return {{"rectification", matrixToJson(r.rectification)}, {"bias", vectorToJson(r.bias)}};
}

// Reading: each helper leaves the target unchanged when the key is missing.

// JSON has no number for NaN or the infinities: `dump` writes them as null.
// A null where a number is expected therefore reads as NaN, so that every
// calibration written here (one with an unknown value included) reads back.
double numberFromJson(const json& value) {
  // Any other non-number, such as the string in ["a"], makes get<double> throw json::exception.
  // fromJson turns that into invalid_argument.
  return value.is_null() ? std::numeric_limits<double>::quiet_NaN() : value.get<double>();
}

template <std::size_t N>
std::array<double, N> numbersFromJson(const json& value) {
  // Both shorter and longer lists are refused, and the message includes the offending JSON text.
  if (!value.is_array() || value.size() != N) {
    throw std::invalid_argument("expected a list of " + std::to_string(N) + " numbers, got " +
                                value.dump());
  }
  std::array<double, N> numbers{};
  for (std::size_t i = 0; i < N; ++i) {
    numbers[i] = numberFromJson(value[i]);
  }
  return numbers;
}

// Fallback for strings and other types, using nlohmann's conversion. A wrong type such as
// "device_subtype": 5 throws json::exception. The double, int and vector<double> overloads below
// win over this template for those targets.
template <typename T>
void read(const json& object, const char* key, T& target) {
  if (const auto it = object.find(key); it != object.end()) {
    it->get_to(target);
  }
}

// Routes through numberFromJson, so a null written for a non-finite value reads back as NaN.
void read(const json& object, const char* key, double& target) {
  if (const auto it = object.find(key); it != object.end()) {
    target = numberFromJson(*it);
  }
}

// A size must be a whole number that fits an int; nlohmann's own conversion
// would truncate 1.5 and leave 1e300 or 2^40 undefined.
void read(const json& object, const char* key, int& target) {
  const auto it = object.find(key);
  if (it == object.end()) {
    return;
  }
  // Both int limits are exactly representable as doubles, so the comparison is exact. For example,
  // 2147483647 passes, while 4294967296 and 18446744073709551615 (read as about 1.8e19) fail.
  constexpr auto kLowest = static_cast<double>(std::numeric_limits<int>::lowest());
  constexpr auto kHighest = static_cast<double>(std::numeric_limits<int>::max());
  // Booleans, strings and nulls skip this branch and fall through to the throw.
  if (it->is_number_integer() || it->is_number_float()) {
    const double value = it->get<double>();
    // The trunc test accepts 640.0 as 640 and rejects 1.5.
    if (value >= kLowest && value <= kHighest && std::trunc(value) == value) {
      target = static_cast<int>(value);
      return;
    }
  }
  throw std::invalid_argument(std::string("\"") + key + "\" must be a whole number within " +
                              std::to_string(std::numeric_limits<int>::lowest()) + " and " +
                              std::to_string(std::numeric_limits<int>::max()) + ", got " +
                              it->dump());
}

// Fills a local vector and moves it in only at the end, so an element that fails to convert leaves
// `target` as it was. A scalar such as 1.5 is refused.
void read(const json& object, const char* key, std::vector<double>& target) {
  if (const auto it = object.find(key); it != object.end()) {
    if (!it->is_array()) {
      throw std::invalid_argument(std::string("\"") + key + "\" must be a list of numbers");
    }
    std::vector<double> numbers;
    numbers.reserve(it->size());
    for (const json& value : *it) {
      numbers.push_back(numberFromJson(value));
    }
    target = std::move(numbers);
  }
}

// Returns a pointer into `object`, or nullptr when the key is absent. The pointer is valid only
// while `object` lives.
const json* member(const json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

Eigen::Vector3d vectorFromJson(const json& value) {
  const auto v = numbersFromJson<3>(value);
  return {v[0], v[1], v[2]};
}

// Needs exactly three rows of three numbers, so [[1, 0, 0]] is refused by the row-count check.
Eigen::Matrix3d matrixFromJson(const json& value) {
  if (!value.is_array() || value.size() != 3) {
    throw std::invalid_argument("expected three rows of three numbers, got " + value.dump());
  }
  Eigen::Matrix3d m;
  for (int r = 0; r < 3; ++r) {
    const auto row = numbersFromJson<3>(value[static_cast<std::size_t>(r)]);
    for (int c = 0; c < 3; ++c) {
      m(r, c) = row[static_cast<std::size_t>(c)];
    }
  }
  return m;
}

// Starts from a default SE3d, so a missing quaternion or translation keeps that default part.
SE3d transformFromJson(const json& value) {
  SE3d result;
  Eigen::Quaterniond rotation = result.unit_quaternion();
  Eigen::Vector3d translation = result.translation();
  if (const json* q = member(value, "quaternion_wxyz")) {
    const auto wxyz = numbersFromJson<4>(*q);
    rotation = Eigen::Quaterniond(wxyz[0], wxyz[1], wxyz[2], wxyz[3]);
  }
  if (const json* t = member(value, "translation")) {
    translation = vectorFromJson(*t);
  }
  return SE3d(rotation, translation);
}

void readRectification(const json& object, LinearRectification& target) {
  if (const json* r = member(object, "rectification")) {
    target.rectification = matrixFromJson(*r);
  }
  if (const json* b = member(object, "bias")) {
    target.bias = vectorFromJson(*b);
  }
}

void readTransform(const json& object, SE3d& target) {
  if (const json* t = member(object, "T_device_sensor")) {
    target = transformFromJson(*t);
  }
}

// Appends to `target` instead of replacing it. Each entry starts as a default Record, then gets
// its label and then its type-specific fields, so keys missing from an entry keep the defaults. An
// entry such as 3 in [3] is refused.
template <typename Record, typename ReadOne>
void readList(const json& root, const char* key, std::vector<Record>& target, ReadOne readOne) {
  const json* list = member(root, key);
  if (list == nullptr) {
    return;
  }
  if (!list->is_array()) {
    throw std::invalid_argument(std::string("\"") + key + "\" must be a list");
  }
  for (const json& item : *list) {
    if (!item.is_object()) {
      throw std::invalid_argument(std::string("entries of \"") + key + "\" must be objects");
    }
    Record record;
    read(item, "label", record.label);
    readOne(item, record);
    target.push_back(std::move(record));
  }
}

}  // namespace

// Writes every list, even an empty one, and every field of each record, so fromJson can restore
// all of them.
std::string toJson(const DeviceCalibration& calibration) {
  json cameras = json::array();
  for (const CameraCalibration& c : calibration.cameras) {
    cameras.push_back({{"label", c.label},
                       {"model", c.model},
                       {"params", c.params},
                       {"image_width", c.image_width},
                       {"image_height", c.image_height},
                       {"readout_time_sec", c.readout_time_sec},
                       {"time_offset_sec", c.time_offset_sec},
                       {"T_device_sensor", transformToJson(c.T_device_sensor)}});
  }
  json imus = json::array();
  for (const ImuCalibration& i : calibration.imus) {
    imus.push_back({{"label", i.label},
                    {"accel", rectificationToJson(i.accel)},
                    {"gyro", rectificationToJson(i.gyro)},
                    {"T_device_sensor", transformToJson(i.T_device_sensor)}});
  }
  json magnetometers = json::array();
  for (const MagnetometerCalibration& m : calibration.magnetometers) {
    // A magnetometer's rectification and bias sit at the entry's top level next to the label, not
    // under a nested key. fromJson matches this by reading them from the item itself.
    json entry = rectificationToJson(m.field);
    entry["label"] = m.label;
    magnetometers.push_back(std::move(entry));
  }
  json barometers = json::array();
  for (const BarometerCalibration& b : calibration.barometers) {
    barometers.push_back({{"label", b.label}, {"slope", b.slope}, {"offset_pa", b.offset_pa}});
  }
  json microphones = json::array();
  for (const MicrophoneCalibration& m : calibration.microphones) {
    microphones.push_back({{"label", m.label}, {"sensitivity_1k_dbv", m.sensitivity_1k_dbv}});
  }
  const json root = {{"device_subtype", calibration.device_subtype},
                     {"cameras", std::move(cameras)},
                     {"imus", std::move(imus)},
                     {"magnetometers", std::move(magnetometers)},
                     {"barometers", std::move(barometers)},
                     {"microphones", std::move(microphones)}};
  return root.dump();
}

// Every json::exception (parse, type or range) becomes invalid_argument with a common prefix.
// invalid_argument thrown by the helpers is not a json::exception, so it passes through unchanged.
DeviceCalibration fromJson(std::string_view text) {
  DeviceCalibration calibration;
  try {
    // Parses through iterators, so the string_view needs no terminating null. Empty text or "{"
    // fails here.
    const json root = json::parse(text.begin(), text.end());
    if (!root.is_object()) {
      throw std::invalid_argument("a device calibration must be a JSON object");
    }
    read(root, "device_subtype", calibration.device_subtype);
    readList(root, "cameras", calibration.cameras, [](const json& item, CameraCalibration& c) {
      read(item, "model", c.model);
      read(item, "params", c.params);
      read(item, "image_width", c.image_width);
      read(item, "image_height", c.image_height);
      read(item, "readout_time_sec", c.readout_time_sec);
      read(item, "time_offset_sec", c.time_offset_sec);
      readTransform(item, c.T_device_sensor);
    });
    readList(root, "imus", calibration.imus, [](const json& item, ImuCalibration& i) {
      // accel and gyro are nested objects. When one is absent, that rectification keeps its
      // default.
      if (const json* accel = member(item, "accel")) {
        readRectification(*accel, i.accel);
      }
      if (const json* gyro = member(item, "gyro")) {
        readRectification(*gyro, i.gyro);
      }
      readTransform(item, i.T_device_sensor);
    });
    readList(root, "magnetometers", calibration.magnetometers,
             [](const json& item, MagnetometerCalibration& m) { readRectification(item, m.field); });
    readList(root, "barometers", calibration.barometers, [](const json& item, BarometerCalibration& b) {
      read(item, "slope", b.slope);
      read(item, "offset_pa", b.offset_pa);
    });
    readList(root, "microphones", calibration.microphones,
             [](const json& item, MicrophoneCalibration& m) {
               read(item, "sensitivity_1k_dbv", m.sensitivity_1k_dbv);
             });
  } catch (const json::exception& error) {
    throw std::invalid_argument(std::string("invalid device calibration: ") + error.what());
  }
  return calibration;
}

}  // namespace velkin::tools::calibration
