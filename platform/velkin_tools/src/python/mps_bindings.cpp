// Eye gaze and high-frequency trajectory results.

#include <pybind11/pybind11.h>
#include <pybind11/chrono.h>
#include <pybind11/stl.h>
#include <record_fields/record_fields.h>

#include "bindings.h"
#include <velkin/tools/python/records.h>

namespace py = pybind11;
using record_fields::fields;

namespace velkin::tools::python {
namespace {

// EyeGazeVergence comes first because EyeGaze.vergence holds one, so EyeGaze's field can name a
// registered class.
void bindEyeGaze(py::module_& m) {
  using V = EyeGazeVergence;
  // Every attribute is a plain double or bool defaulting to zero or false. Validity flags are
  // separate fields and are not checked against the angle values.
  fields(py::class_<V>(m, "EyeGazeVergence", "Per-eye gaze angles, eye positions, blinks"))
      .defaultInit()
      .field<&V::left_yaw>("left_yaw")
      .field<&V::left_pitch>("left_pitch")
      .field<&V::right_yaw>("right_yaw")
      .field<&V::right_pitch>("right_pitch")
      .field<&V::left_yaw_low>("left_yaw_low")
      .field<&V::right_yaw_low>("right_yaw_low")
      .field<&V::left_yaw_high>("left_yaw_high")
      .field<&V::right_yaw_high>("right_yaw_high")
      .field<&V::tx_left_eye>("tx_left_eye")
      .field<&V::ty_left_eye>("ty_left_eye")
      .field<&V::tz_left_eye>("tz_left_eye")
      .field<&V::tx_right_eye>("tx_right_eye")
      .field<&V::ty_right_eye>("ty_right_eye")
      .field<&V::tz_right_eye>("tz_right_eye")
      .field<&V::left_blink>("left_blink")
      .field<&V::right_blink>("right_blink")
      .field<&V::left_gaze_valid>("left_gaze_valid")
      .field<&V::right_gaze_valid>("right_gaze_valid")
      .field<&V::left_blink_valid>("left_blink_valid")
      .field<&V::right_blink_valid>("right_blink_valid");

  // tracking_timestamp is std::chrono::microseconds, which pybind11/chrono.h converts to and from
  // datetime.timedelta. The two Vec3 fields take and return three-element sequences, and other
  // lengths are rejected.
  fields(py::class_<EyeGaze>(m, "EyeGaze", "Eye gaze for one eye-tracking frame"))
      .defaultInit()
      .field<&EyeGaze::tracking_timestamp>("tracking_timestamp")
      .field<&EyeGaze::yaw>("yaw")
      .field<&EyeGaze::pitch>("pitch")
      .field<&EyeGaze::depth>("depth")
      .field<&EyeGaze::yaw_low>("yaw_low")
      .field<&EyeGaze::yaw_high>("yaw_high")
      .field<&EyeGaze::pitch_low>("pitch_low")
      .field<&EyeGaze::pitch_high>("pitch_high")
      .field<&EyeGaze::vergence>("vergence")
      .field<&EyeGaze::session_uid>("session_uid")
      .field<&EyeGaze::combined_gaze_origin_in_cpf>("combined_gaze_origin_in_cpf")
      .field<&EyeGaze::spatial_gaze_point_in_cpf>("spatial_gaze_point_in_cpf")
      .field<&EyeGaze::spatial_gaze_point_valid>("spatial_gaze_point_valid")
      .field<&EyeGaze::combined_gaze_valid>("combined_gaze_valid");
}

// Binds the Python-side record from records.h, not mps::OpenLoopTrajectoryPose, so utc_timestamp
// is microseconds and the vectors are std::array.
void bindTrajectory(py::module_& m) {
  using P = OpenLoopTrajectoryPose;
  // Both timestamps appear as timedelta. quality_score is a double, and transform_odometry_device
  // holds an SE3d, identity by default.
  fields(py::class_<P>(m, "OpenLoopTrajectoryPose", "High-frequency odometry pose of the device"))
      .defaultInit()
      .field<&P::session_uid>("session_uid")
      .field<&P::tracking_timestamp>("tracking_timestamp")
      .field<&P::quality_score>("quality_score")
      .field<&P::utc_timestamp>("utc_timestamp")
      .field<&P::transform_odometry_device>("transform_odometry_device")
      .field<&P::device_linear_velocity_odometry>("device_linear_velocity_odometry")
      .field<&P::angular_velocity_device>("angular_velocity_device")
      .field<&P::gravity_odometry>("gravity_odometry");
}

}  // namespace

// Eye gaze and trajectory do not reference each other, so their order here is free.
void bindMps(py::module_& m) {
  bindEyeGaze(m);
  bindTrajectory(m);
}

}  // namespace velkin::tools::python
