// The VIO result classes and their enums.

#include <pybind11/pybind11.h>
#include <pybind11/native_enum.h>
#include <pybind11/stl.h>

#include <velkin/tools/data_provider/frontend_output.h>

#include "bindings.h"
#include "strict_fields.h"
#include "python_records.h"

namespace py = pybind11;

namespace velkin::tools::python {
namespace {

void bindEnums(py::module_& m) {
  using data_provider::TrackingQuality;
  using data_provider::VioStatus;
  using data_provider::VisualTrackingQuality;

  py::native_enum<VioStatus>(m, "VioStatus", "enum.Enum", "State of the VIO filter")
      .value("VALID", VioStatus::VALID)
      .value("FILTER_NOT_INITIALIZED", VioStatus::FILTER_NOT_INITIALIZED)
      .value("INVALID", VioStatus::INVALID)
      .finalize();

  py::native_enum<TrackingQuality>(m, "TrackingQuality", "enum.Enum", "Quality of the VIO pose")
      .value("UNKNOWN", TrackingQuality::UNKNOWN)
      .value("GOOD", TrackingQuality::GOOD)
      .value("BAD", TrackingQuality::BAD)
      .value("UNRECOVERABLE", TrackingQuality::UNRECOVERABLE)
      .finalize();

  py::native_enum<VisualTrackingQuality>(m, "VisualTrackingQuality", "enum.Enum",
                                         "Quality of the visual feature tracking")
      .value("UNKNOWN", VisualTrackingQuality::UNKNOWN)
      .value("BAD", VisualTrackingQuality::BAD)
      .value("GOOD", VisualTrackingQuality::GOOD)
      .finalize();
}

void bindModelParameters(py::module_& m) {
  auto projection = fields(py::class_<ProjectionModelParametersFloat>(
      m, "ProjectionModelParametersFloat", "Projection model of one camera"));
  fields(py::class_<ImageSize>(projection.cls(), "ImageSize", "Image width and height in pixels"))
      .def(py::init<>())
      .field("width", &ImageSize::width)
      .field("height", &ImageSize::height);
  projection.def(py::init<>())
      .field("type", &ProjectionModelParametersFloat::type)
      .field("intrinsics", &ProjectionModelParametersFloat::intrinsics)
      .field("readout_time_sec", &ProjectionModelParametersFloat::readout_time_sec)
      .field("max_radius_squared", &ProjectionModelParametersFloat::max_radius_squared)
      .field("image_size", &ProjectionModelParametersFloat::image_size);

  using Imu = ImuMeasurementModelParametersFloat;
  fields(py::class_<Imu>(m, "ImuMeasurementModelParametersFloat", "Measurement model of one IMU"))
      .def(py::init<>())
      .field("gyro_scale_vec", &Imu::gyro_scale_vec)
      .field("accel_scale_vec", &Imu::accel_scale_vec)
      .field("accel_bias_m_sec2", &Imu::accel_bias_m_sec2)
      .field("gyro_bias_rad_sec", &Imu::gyro_bias_rad_sec)
      .field("accel_nonorth", &Imu::accel_nonorth)
      .field("gyro_nonorth", &Imu::gyro_nonorth)
      .field("gyro_g_sensitivity_rad_sec_per_m_sec2",
                     &Imu::gyro_g_sensitivity_rad_sec_per_m_sec2)
      .field("dt_reference_accel_sec", &Imu::dt_reference_accel_sec)
      .field("dt_reference_gyro_sec", &Imu::dt_reference_gyro_sec)
      .field("t_imu_body_imu", &Imu::t_imu_body_imu)
      .field("nominal_sampling_period_sec", &Imu::nominal_sampling_period_sec)
      .field("accel_saturation_threshold_m_sec2", &Imu::accel_saturation_threshold_m_sec2)
      .field("gyro_saturation_threshold_rad_sec", &Imu::gyro_saturation_threshold_rad_sec);
}

void bindFrontendOutput(py::module_& m) {
  fields(py::class_<OnlineCalibState>(m, "OnlineCalibState", "Online estimate of the sensor calibration"))
      .def(py::init<>())
      .field("cam_parameters", &OnlineCalibState::cam_parameters)
      .field("t_cam_body_imu", &OnlineCalibState::t_cam_body_imu)
      .field("dt_ref_cam", &OnlineCalibState::dt_ref_cam)
      .field("imu_model_parameters", &OnlineCalibState::imu_model_parameters);

  fields(py::class_<FrontendOutput>(m, "FrontendOutput", "VIO result for one frame"))
      .def(py::init<>())
      .field("frontend_session_uid", &FrontendOutput::frontend_session_uid)
      .field("frame_id", &FrontendOutput::frame_id)
      .field("capture_timestamp_ns", &FrontendOutput::capture_timestamp_ns)
      .field("unix_timestamp_ns", &FrontendOutput::unix_timestamp_ns)
      .field("status", &FrontendOutput::status)
      .field("pose_quality", &FrontendOutput::pose_quality)
      .field("visual_tracking_quality", &FrontendOutput::visual_tracking_quality)
      .field("online_calib", &FrontendOutput::online_calib)
      .field("camera_serials", &FrontendOutput::camera_serials)
      .field("gravity_in_odometry", &FrontendOutput::gravity_in_odometry)
      .field("transform_odometry_bodyimu", &FrontendOutput::transform_odometry_bodyimu)
      .field("transform_bodyimu_device", &FrontendOutput::transform_bodyimu_device)
      .field("linear_velocity_in_odometry", &FrontendOutput::linear_velocity_in_odometry)
      .field("angular_velocity_in_bodyimu", &FrontendOutput::angular_velocity_in_bodyimu);
}

}  // namespace

void bindVioOutput(py::module_& m) {
  bindEnums(m);
  bindModelParameters(m);
  bindFrontendOutput(m);
}

}  // namespace velkin::tools::python
