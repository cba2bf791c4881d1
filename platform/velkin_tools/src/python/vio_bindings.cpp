// The VIO result classes and their enums.

#include <pybind11/pybind11.h>
#include <pybind11/native_enum.h>
#include <pybind11/stl.h>

#include <velkin/tools/data_provider/frontend_output.h>
#include <record_fields/record_fields.h>

#include "bindings.h"
#include <velkin/tools/python/records.h>

namespace py = pybind11;
using record_fields::fields;

namespace velkin::tools::python {
namespace {

// Each C++ enum becomes a subclass of Python's enum.Enum. Every chain ends in finalize(), which
// builds the Python enum from the listed values and adds it to m.
void bindEnums(py::module_& m) {
  using data_provider::TrackingQuality;
  using data_provider::VioStatus;
  using data_provider::VisualTrackingQuality;

  py::native_enum<VioStatus>(m, "VioStatus", "enum.Enum", "State of the VIO filter")
      .value("VALID", VioStatus::VALID)
      .value("FILTER_NOT_INITIALIZED", VioStatus::FILTER_NOT_INITIALIZED)
      .value("INVALID", VioStatus::INVALID)
      .finalize();

  // TrackingQuality shares the member names UNKNOWN, GOOD and BAD with VisualTrackingQuality. They
  // are still two distinct enum.Enum types, so TrackingQuality.GOOD never equals
  // VisualTrackingQuality.GOOD.
  py::native_enum<TrackingQuality>(m, "TrackingQuality", "enum.Enum", "Quality of the VIO pose")
      .value("UNKNOWN", TrackingQuality::UNKNOWN)
      .value("GOOD", TrackingQuality::GOOD)
      .value("BAD", TrackingQuality::BAD)
      .value("UNRECOVERABLE", TrackingQuality::UNRECOVERABLE)
      .finalize();

  // The members are listed in a different order from TrackingQuality. That order is the iteration
  // order Python callers see.
  py::native_enum<VisualTrackingQuality>(m, "VisualTrackingQuality", "enum.Enum",
                                         "Quality of the visual feature tracking")
      .value("UNKNOWN", VisualTrackingQuality::UNKNOWN)
      .value("BAD", VisualTrackingQuality::BAD)
      .value("GOOD", VisualTrackingQuality::GOOD)
      .finalize();
}

// Creates the projection class first and binds its fields afterwards. This way ImageSize can be
// registered inside it as ProjectionModelParametersFloat.ImageSize before the image_size field
// that holds it is bound.
void bindModelParameters(py::module_& m) {
  // The fields helper is kept in a variable so that projection.cls() can serve as the scope of the
  // nested class.
  auto projection = fields(py::class_<ProjectionModelParametersFloat>(
      m, "ProjectionModelParametersFloat", "Projection model of one camera"));
  fields(py::class_<ImageSize>(projection.cls(), "ImageSize", "Image width and height in pixels"))
      .defaultInit()
      .field<&ImageSize::width>("width")
      .field<&ImageSize::height>("height");
  projection.defaultInit()
      .field<&ProjectionModelParametersFloat::type>("type")
      .field<&ProjectionModelParametersFloat::intrinsics>("intrinsics")
      .field<&ProjectionModelParametersFloat::readout_time_sec>("readout_time_sec")
      .field<&ProjectionModelParametersFloat::max_radius_squared>("max_radius_squared")
      .field<&ProjectionModelParametersFloat::image_size>("image_size");

  using Imu = ImuMeasurementModelParametersFloat;
  // Every member is exposed under its C++ name, units suffix included, such as accel_bias_m_sec2.
  fields(py::class_<Imu>(m, "ImuMeasurementModelParametersFloat", "Measurement model of one IMU"))
      .defaultInit()
      .field<&Imu::gyro_scale_vec>("gyro_scale_vec")
      .field<&Imu::accel_scale_vec>("accel_scale_vec")
      .field<&Imu::accel_bias_m_sec2>("accel_bias_m_sec2")
      .field<&Imu::gyro_bias_rad_sec>("gyro_bias_rad_sec")
      .field<&Imu::accel_nonorth>("accel_nonorth")
      .field<&Imu::gyro_nonorth>("gyro_nonorth")
      .field<&Imu::gyro_g_sensitivity_rad_sec_per_m_sec2>("gyro_g_sensitivity_rad_sec_per_m_sec2")
      .field<&Imu::dt_reference_accel_sec>("dt_reference_accel_sec")
      .field<&Imu::dt_reference_gyro_sec>("dt_reference_gyro_sec")
      .field<&Imu::t_imu_body_imu>("t_imu_body_imu")
      .field<&Imu::nominal_sampling_period_sec>("nominal_sampling_period_sec")
      .field<&Imu::accel_saturation_threshold_m_sec2>("accel_saturation_threshold_m_sec2")
      .field<&Imu::gyro_saturation_threshold_rad_sec>("gyro_saturation_threshold_rad_sec");
}

// OnlineCalibState holds the model-parameter classes and FrontendOutput holds the enums. Both are
// bound after bindModelParameters and bindEnums have run.
void bindFrontendOutput(py::module_& m) {
  fields(py::class_<OnlineCalibState>(m, "OnlineCalibState", "Online estimate of the sensor calibration"))
      .defaultInit()
      .field<&OnlineCalibState::cam_parameters>("cam_parameters")
      .field<&OnlineCalibState::t_cam_body_imu>("t_cam_body_imu")
      .field<&OnlineCalibState::dt_ref_cam>("dt_ref_cam")
      .field<&OnlineCalibState::imu_model_parameters>("imu_model_parameters");

  // The status and the two quality attributes take the Python enums registered in bindEnums.
  fields(py::class_<FrontendOutput>(m, "FrontendOutput", "VIO result for one frame"))
      .defaultInit()
      .field<&FrontendOutput::frontend_session_uid>("frontend_session_uid")
      .field<&FrontendOutput::frame_id>("frame_id")
      .field<&FrontendOutput::capture_timestamp_ns>("capture_timestamp_ns")
      .field<&FrontendOutput::unix_timestamp_ns>("unix_timestamp_ns")
      .field<&FrontendOutput::status>("status")
      .field<&FrontendOutput::pose_quality>("pose_quality")
      .field<&FrontendOutput::visual_tracking_quality>("visual_tracking_quality")
      .field<&FrontendOutput::online_calib>("online_calib")
      .field<&FrontendOutput::camera_serials>("camera_serials")
      .field<&FrontendOutput::gravity_in_odometry>("gravity_in_odometry")
      .field<&FrontendOutput::transform_odometry_bodyimu>("transform_odometry_bodyimu")
      .field<&FrontendOutput::transform_bodyimu_device>("transform_bodyimu_device")
      .field<&FrontendOutput::linear_velocity_in_odometry>("linear_velocity_in_odometry")
      .field<&FrontendOutput::angular_velocity_in_bodyimu>("angular_velocity_in_bodyimu");
}

}  // namespace

// All enums and classes go into the single module m, in the order their types are nested: enums,
// model parameters, then the frontend output.
void bindVioOutput(py::module_& m) {
  bindEnums(m);
  bindModelParameters(m);
  bindFrontendOutput(m);
}

}  // namespace velkin::tools::python
