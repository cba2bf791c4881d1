// Eye gaze and high-frequency trajectory results.

#include <pybind11/pybind11.h>
#include <pybind11/chrono.h>
#include <pybind11/stl.h>

#include "bindings.h"
#include "strict_fields.h"
#include "python_records.h"

namespace py = pybind11;

namespace velkin::tools::python {
namespace {

void bindEyeGaze(py::module_& m) {
  using V = EyeGazeVergence;
  fields(py::class_<V>(m, "EyeGazeVergence", "Per-eye gaze angles, eye positions, blinks"))
      .def(py::init<>())
      .field("left_yaw", &V::left_yaw)
      .field("left_pitch", &V::left_pitch)
      .field("right_yaw", &V::right_yaw)
      .field("right_pitch", &V::right_pitch)
      .field("left_yaw_low", &V::left_yaw_low)
      .field("right_yaw_low", &V::right_yaw_low)
      .field("left_yaw_high", &V::left_yaw_high)
      .field("right_yaw_high", &V::right_yaw_high)
      .field("tx_left_eye", &V::tx_left_eye)
      .field("ty_left_eye", &V::ty_left_eye)
      .field("tz_left_eye", &V::tz_left_eye)
      .field("tx_right_eye", &V::tx_right_eye)
      .field("ty_right_eye", &V::ty_right_eye)
      .field("tz_right_eye", &V::tz_right_eye)
      .field("left_blink", &V::left_blink)
      .field("right_blink", &V::right_blink)
      .field("left_gaze_valid", &V::left_gaze_valid)
      .field("right_gaze_valid", &V::right_gaze_valid)
      .field("left_blink_valid", &V::left_blink_valid)
      .field("right_blink_valid", &V::right_blink_valid);

  fields(py::class_<EyeGaze>(m, "EyeGaze", "Eye gaze for one eye-tracking frame"))
      .def(py::init<>())
      .field("tracking_timestamp", &EyeGaze::tracking_timestamp)
      .field("yaw", &EyeGaze::yaw)
      .field("pitch", &EyeGaze::pitch)
      .field("depth", &EyeGaze::depth)
      .field("yaw_low", &EyeGaze::yaw_low)
      .field("yaw_high", &EyeGaze::yaw_high)
      .field("pitch_low", &EyeGaze::pitch_low)
      .field("pitch_high", &EyeGaze::pitch_high)
      .field("vergence", &EyeGaze::vergence)
      .field("session_uid", &EyeGaze::session_uid)
      .field("combined_gaze_origin_in_cpf", &EyeGaze::combined_gaze_origin_in_cpf)
      .field("spatial_gaze_point_in_cpf", &EyeGaze::spatial_gaze_point_in_cpf)
      .field("spatial_gaze_point_valid", &EyeGaze::spatial_gaze_point_valid)
      .field("combined_gaze_valid", &EyeGaze::combined_gaze_valid);
}

void bindTrajectory(py::module_& m) {
  using P = OpenLoopTrajectoryPose;
  fields(py::class_<P>(m, "OpenLoopTrajectoryPose", "High-frequency odometry pose of the device"))
      .def(py::init<>())
      .field("session_uid", &P::session_uid)
      .field("tracking_timestamp", &P::tracking_timestamp)
      .field("quality_score", &P::quality_score)
      .field("utc_timestamp", &P::utc_timestamp)
      .field("transform_odometry_device", &P::transform_odometry_device)
      .field("device_linear_velocity_odometry", &P::device_linear_velocity_odometry)
      .field("angular_velocity_device", &P::angular_velocity_device)
      .field("gravity_odometry", &P::gravity_odometry);
}

}  // namespace

void bindMps(py::module_& m) {
  bindEyeGaze(m);
  bindTrajectory(m);
}

}  // namespace velkin::tools::python
