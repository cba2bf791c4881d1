#include "streams/calibration_json.h"

#include <nlohmann/json.hpp>

#include "zendel/oss/device_calibration_json.h"

namespace vandra::streams {

namespace cal = velkin::tools::calibration;
using nlohmann::json;

namespace {

json transformToJson(const velkin::tools::SE3d& t) {
  const auto& q = t.unit_quaternion();
  const auto& p = t.translation();
  return json{{"quaternion_wxyz", {q.w(), q.x(), q.y(), q.z()}}, {"translation", {p.x(), p.y(), p.z()}}};
}

json matrixToJson(const Eigen::Matrix3d& m) {
  json rows = json::array();
  for (int r = 0; r < 3; ++r) rows.push_back({m(r, 0), m(r, 1), m(r, 2)});
  return rows;
}

json rectificationToJson(const cal::LinearRectification& r) {
  return json{{"rectification", matrixToJson(r.rectification)}, {"bias", {r.bias.x(), r.bias.y(), r.bias.z()}}};
}

velkin::tools::SE3d transformFromJson(const json& j) {
  const auto q = j.value("quaternion_wxyz", std::vector<double>{1.0, 0.0, 0.0, 0.0});
  const auto t = j.value("translation", std::vector<double>{0.0, 0.0, 0.0});
  if (q.size() != 4 || t.size() != 3) throw std::invalid_argument("transform of the wrong size");
  return velkin::tools::SE3d(Eigen::Quaterniond(q[0], q[1], q[2], q[3]), Eigen::Vector3d(t[0], t[1], t[2]));
}

cal::LinearRectification rectificationFromJson(const json& j) {
  cal::LinearRectification r;
  if (j.contains("rectification")) {
    const auto rows = j.at("rectification").get<std::vector<std::vector<double>>>();
    if (rows.size() != 3) throw std::invalid_argument("rectification of the wrong size");
    for (int row = 0; row < 3; ++row) {
      if (rows[static_cast<std::size_t>(row)].size() != 3) throw std::invalid_argument("rectification row");
      for (int col = 0; col < 3; ++col) {
        r.rectification(row, col) = rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
      }
    }
  }
  if (j.contains("bias")) {
    const auto bias = j.at("bias").get<std::vector<double>>();
    if (bias.size() != 3) throw std::invalid_argument("bias of the wrong size");
    r.bias = Eigen::Vector3d(bias[0], bias[1], bias[2]);
  }
  return r;
}

template <typename Item, typename Read>
std::vector<Item> readList(const json& root, const char* key, Read read) {
  std::vector<Item> items;
  if (!root.contains(key)) return items;
  for (const json& entry : root.at(key)) items.push_back(read(entry));
  return items;
}

}  // namespace

std::optional<cal::DeviceCalibration> parseDeviceCalibrationJson(const std::string& text) {
  try {
    const json root = json::parse(text);
    if (!root.is_object()) return std::nullopt;
    cal::DeviceCalibration c;
    c.device_subtype = root.value("device_subtype", std::string());
    c.cameras = readList<cal::CameraCalibration>(root, "cameras", [](const json& j) {
      cal::CameraCalibration cam;
      cam.label = j.value("label", std::string());
      cam.model = j.value("model", std::string());
      cam.params = j.value("params", std::vector<double>());
      cam.image_width = j.value("image_width", 0);
      cam.image_height = j.value("image_height", 0);
      cam.readout_time_sec = j.value("readout_time_sec", 0.0);
      cam.time_offset_sec = j.value("time_offset_sec", 0.0);
      if (j.contains("T_device_sensor")) cam.T_device_sensor = transformFromJson(j.at("T_device_sensor"));
      return cam;
    });
    c.imus = readList<cal::ImuCalibration>(root, "imus", [](const json& j) {
      cal::ImuCalibration imu;
      imu.label = j.value("label", std::string());
      if (j.contains("accel")) imu.accel = rectificationFromJson(j.at("accel"));
      if (j.contains("gyro")) imu.gyro = rectificationFromJson(j.at("gyro"));
      if (j.contains("T_device_sensor")) imu.T_device_sensor = transformFromJson(j.at("T_device_sensor"));
      return imu;
    });
    c.magnetometers = readList<cal::MagnetometerCalibration>(root, "magnetometers", [](const json& j) {
      cal::MagnetometerCalibration mag;
      mag.label = j.value("label", std::string());
      mag.field = rectificationFromJson(j);
      return mag;
    });
    c.barometers = readList<cal::BarometerCalibration>(root, "barometers", [](const json& j) {
      cal::BarometerCalibration baro;
      baro.label = j.value("label", std::string());
      baro.slope = j.value("slope", 1.0);
      baro.offset_pa = j.value("offset_pa", 0.0);
      return baro;
    });
    c.microphones = readList<cal::MicrophoneCalibration>(root, "microphones", [](const json& j) {
      cal::MicrophoneCalibration mic;
      mic.label = j.value("label", std::string());
      mic.sensitivity_1k_dbv = j.value("sensitivity_1k_dbv", 0.0);
      return mic;
    });
    return c;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace vandra::streams

namespace zendel::oss {

std::string deviceCalibrationToJson(const velkin::tools::calibration::DeviceCalibration& c) {
  using vandra::streams::json;
  json root = json::object();
  root["device_subtype"] = c.device_subtype;
  json cameras = json::array();
  for (const auto& cam : c.cameras) {
    cameras.push_back(json{{"label", cam.label},
                           {"model", cam.model},
                           {"params", cam.params},
                           {"image_width", cam.image_width},
                           {"image_height", cam.image_height},
                           {"readout_time_sec", cam.readout_time_sec},
                           {"time_offset_sec", cam.time_offset_sec},
                           {"T_device_sensor", vandra::streams::transformToJson(cam.T_device_sensor)}});
  }
  root["cameras"] = std::move(cameras);
  json imus = json::array();
  for (const auto& imu : c.imus) {
    imus.push_back(json{{"label", imu.label},
                        {"accel", vandra::streams::rectificationToJson(imu.accel)},
                        {"gyro", vandra::streams::rectificationToJson(imu.gyro)},
                        {"T_device_sensor", vandra::streams::transformToJson(imu.T_device_sensor)}});
  }
  root["imus"] = std::move(imus);
  json mags = json::array();
  for (const auto& mag : c.magnetometers) {
    json entry = vandra::streams::rectificationToJson(mag.field);
    entry["label"] = mag.label;
    mags.push_back(std::move(entry));
  }
  root["magnetometers"] = std::move(mags);
  json baros = json::array();
  for (const auto& baro : c.barometers) {
    baros.push_back(json{{"label", baro.label}, {"slope", baro.slope}, {"offset_pa", baro.offset_pa}});
  }
  root["barometers"] = std::move(baros);
  json mics = json::array();
  for (const auto& mic : c.microphones) {
    mics.push_back(json{{"label", mic.label}, {"sensitivity_1k_dbv", mic.sensitivity_1k_dbv}});
  }
  root["microphones"] = std::move(mics);
  return root.dump();
}

}  // namespace zendel::oss
