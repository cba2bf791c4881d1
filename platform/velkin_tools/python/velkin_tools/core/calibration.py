"""Device calibration and wrist-band (Tendrel) calibrations."""

from velkin_tools.core._core.calibration import (
    BarometerCalibration,
    CameraCalibration,
    DeviceCalibration,
    ImuCalibration,
    LinearRectification,
    MagnetometerCalibration,
    MicrophoneCalibration,
    TendrelEmgCalibration,
    TendrelImuCalibration,
    device_calibration_from_json_string,
)

__all__ = [
    "BarometerCalibration",
    "CameraCalibration",
    "DeviceCalibration",
    "ImuCalibration",
    "LinearRectification",
    "MagnetometerCalibration",
    "MicrophoneCalibration",
    "TendrelEmgCalibration",
    "TendrelImuCalibration",
    "device_calibration_from_json_string",
]
