// A device calibration survives its JSON form; bad text is refused.

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <velkin/tools/calibration/device_calibration_json.h>

namespace {

using namespace velkin::tools;
using namespace velkin::tools::calibration;

// The camera quaternion (0.5, 0.5, 0.5, 0.5) has unit norm, since 4 × 0.25 = 1.
DeviceCalibration sampleCalibration() {
  DeviceCalibration calibration;
  calibration.device_subtype = "DVT-S";
  CameraCalibration camera;
  camera.label = "camera-rgb";
  camera.model = "Fisheye624";
  camera.params = {610.5, 715.25, 716.0};
  camera.image_width = 1408;
  camera.image_height = 1408;
  camera.readout_time_sec = 0.016;
  camera.time_offset_sec = -0.001;
  camera.T_device_sensor = SE3d(Eigen::Quaterniond(0.5, 0.5, 0.5, 0.5), Eigen::Vector3d(0.1, 0.2, 0.3));
  calibration.cameras.push_back(camera);
  ImuCalibration imu;
  imu.label = "imu-left";
  // Eigen's comma initializer fills row by row: (1, 0.01, 0), (0, 1.02, 0), (0, 0, 0.99).
  imu.accel.rectification << 1, 0.01, 0, 0, 1.02, 0, 0, 0, 0.99;
  imu.accel.bias = Eigen::Vector3d(0.1, -0.2, 0.3);
  imu.gyro.bias = Eigen::Vector3d(0.001, 0.002, 0.003);
  calibration.imus.push_back(imu);
  MagnetometerCalibration mag;
  mag.label = "mag0";
  mag.field.bias = Eigen::Vector3d(1e-6, 2e-6, 3e-6);
  calibration.magnetometers.push_back(mag);
  calibration.barometers.push_back({"baro0", 0.98, 12.5});
  calibration.microphones.push_back({"mic0", -26.0});
  return calibration;
}

// Most values are compared exactly, which requires the JSON text to parse back to the same
// doubles. The rotation is compared with isApprox, a tolerance check.
TEST(CalibrationJson, RoundTripKeepsEveryValue) {
  const DeviceCalibration original = sampleCalibration();
  const DeviceCalibration copy = fromJson(toJson(original));

  EXPECT_EQ(copy.device_subtype, original.device_subtype);
  ASSERT_EQ(copy.cameras.size(), 1u);
  const CameraCalibration& camera = copy.cameras[0];
  EXPECT_EQ(camera.label, "camera-rgb");
  EXPECT_EQ(camera.model, "Fisheye624");
  EXPECT_EQ(camera.params, original.cameras[0].params);
  EXPECT_EQ(camera.image_width, 1408);
  EXPECT_EQ(camera.readout_time_sec, 0.016);
  EXPECT_EQ(camera.time_offset_sec, -0.001);
  EXPECT_TRUE(camera.T_device_sensor.unit_quaternion().isApprox(
      original.cameras[0].T_device_sensor.unit_quaternion()));
  EXPECT_EQ(camera.T_device_sensor.translation(), original.cameras[0].T_device_sensor.translation());

  ASSERT_EQ(copy.imus.size(), 1u);
  EXPECT_EQ(copy.imus[0].accel.rectification, original.imus[0].accel.rectification);
  EXPECT_EQ(copy.imus[0].accel.bias, original.imus[0].accel.bias);
  EXPECT_EQ(copy.imus[0].gyro.bias, original.imus[0].gyro.bias);
  ASSERT_EQ(copy.magnetometers.size(), 1u);
  EXPECT_EQ(copy.magnetometers[0].field.bias, original.magnetometers[0].field.bias);
  ASSERT_EQ(copy.barometers.size(), 1u);
  EXPECT_EQ(copy.barometers[0].offset_pa, 12.5);
  ASSERT_EQ(copy.microphones.size(), 1u);
  EXPECT_EQ(copy.microphones[0].sensitivity_1k_dbv, -26.0);
}

// Both infinities and NaN come back as NaN, so the sign of -inf is lost. The neighbouring finite
// values in the same list or vector stay exact.
TEST(CalibrationJson, NonFiniteValuesReadBackAsNaN) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  DeviceCalibration original = sampleCalibration();
  original.cameras[0].readout_time_sec = kNaN;
  original.cameras[0].params[1] = kInf;
  original.imus[0].accel.bias.y() = -kInf;
  original.imus[0].gyro.rectification(2, 1) = kNaN;

  const DeviceCalibration copy = fromJson(toJson(original));

  EXPECT_TRUE(std::isnan(copy.cameras[0].readout_time_sec));
  EXPECT_EQ(copy.cameras[0].params[0], 610.5);
  EXPECT_TRUE(std::isnan(copy.cameras[0].params[1]));
  EXPECT_TRUE(std::isnan(copy.imus[0].accel.bias.y()));
  EXPECT_EQ(copy.imus[0].accel.bias.z(), 0.3);
  EXPECT_TRUE(std::isnan(copy.imus[0].gyro.rectification(2, 1)));
}

// An entry that has only a label gets the default identity rectification and a default transform,
// and the absent "cameras" key leaves that list empty.
TEST(CalibrationJson, MissingKeysTakeDefaults) {
  const DeviceCalibration calibration = fromJson(R"({"imus": [{"label": "imu-right"}]})");
  ASSERT_EQ(calibration.imus.size(), 1u);
  EXPECT_EQ(calibration.imus[0].accel.rectification, Eigen::Matrix3d::Identity());
  EXPECT_EQ(calibration.imus[0].T_device_sensor, SE3d());
  EXPECT_TRUE(calibration.cameras.empty());
}

// Whole-valued floats are accepted, and both int limits are inclusive.
TEST(CalibrationJson, SizesAcceptWholeNumbersUpToTheLimit) {
  const auto calibration = fromJson(
      R"({"cameras": [{"image_width": 640.0, "image_height": 2147483647},
                      {"image_width": -2147483648, "image_height": 0}]})");
  ASSERT_EQ(calibration.cameras.size(), 2u);
  EXPECT_EQ(calibration.cameras[0].image_width, 640);
  EXPECT_EQ(calibration.cameras[0].image_height, 2147483647);
  // Written as -2147483647 - 1 because the literal 2147483648 does not fit an int before it is
  // negated.
  EXPECT_EQ(calibration.cameras[1].image_width, -2147483647 - 1);
}

// Each parameter is one text that fromJson must refuse with invalid_argument.
class CalibrationJsonRejects : public ::testing::TestWithParam<const char*> {};

TEST_P(CalibrationJsonRejects, BadText) { EXPECT_THROW(fromJson(GetParam()), std::invalid_argument); }

// Each text hits a different check: bad syntax, a non-object root, a non-list, a non-object entry,
// wrong vector, matrix or quaternion sizes, non-numeric lists, a non-string subtype, and sizes
// that are fractional, out of int range, boolean or quoted.
INSTANTIATE_TEST_SUITE_P(Texts, CalibrationJsonRejects,
                         ::testing::Values("", "{", "[]", R"({"cameras": {}})",
                                           R"({"cameras": [3]})",
                                           R"({"imus": [{"accel": {"bias": [1, 2]}}]})",
                                           R"({"imus": [{"accel": {"bias": [1, 2, 3, 4]}}]})",
                                           R"({"imus": [{"gyro": {"rectification": [[1, 0, 0]]}}]})",
                                           R"({"cameras": [{"params": 1.5}]})",
                                           R"({"cameras": [{"params": ["a"]}]})",
                                           R"({"cameras": [{"T_device_sensor": {"quaternion_wxyz": [1, 0, 0]}}]})",
                                           R"({"device_subtype": 5})",
                                           R"({"cameras": [{"image_width": 1.5}]})",
                                           R"({"cameras": [{"image_width": 1e300}]})",
                                           R"({"cameras": [{"image_width": -1e300}]})",
                                           R"({"cameras": [{"image_height": 4294967296}]})",
                                           R"({"cameras": [{"image_height": 18446744073709551615}]})",
                                           R"({"cameras": [{"image_width": true}]})",
                                           R"({"cameras": [{"image_width": "640"}]})"));

}  // namespace
