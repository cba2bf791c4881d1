"""Device calibration and wrist-band calibrations from JSON text."""

from __future__ import annotations

import json
import math

import pytest

from velkin_tools.core.calibration import (
    DeviceCalibration,
    TendrelEmgCalibration,
    TendrelImuCalibration,
    device_calibration_from_json_string,
)

DEVICE_CALIBRATION = {
    "device_subtype": "DVT-S",
    "cameras": [
        {
            "label": "camera-rgb",
            "model": "Fisheye624",
            "params": [610.0, 715.0, 716.0],
            "image_width": 1408,
            "image_height": 1408,
            "readout_time_sec": 0.016,
            "T_device_sensor": {"quaternion_wxyz": [1, 0, 0, 0], "translation": [0.1, 0.2, 0.3]},
        },
        {"label": "camera-slam-left"},
    ],
    "imus": [
        {
            "label": "imu-left",
            "accel": {"rectification": [[1, 0, 0], [0, 2, 0], [0, 0, 3]], "bias": [0.1, 0.2, 0.3]},
        }
    ],
    "barometers": [{"label": "baro0", "slope": 0.5, "offset_pa": 12.0}],
}


def test_device_calibration_from_json_string() -> None:
    calibration = device_calibration_from_json_string(json.dumps(DEVICE_CALIBRATION))
    assert isinstance(calibration, DeviceCalibration)
    assert calibration.device_subtype == "DVT-S"
    assert calibration.get_camera_labels() == ["camera-rgb", "camera-slam-left"]
    assert calibration.get_imu_labels() == ["imu-left"]
    assert calibration.get_magnetometer_labels() == []

    rgb = calibration.get_camera_calib("camera-rgb")
    assert (rgb.model, rgb.params, rgb.image_width) == ("Fisheye624", [610.0, 715.0, 716.0], 1408)
    _, _, translation = rgb.T_device_sensor.to_quat_and_translation()
    assert translation == [0.1, 0.2, 0.3]
    assert calibration.get_camera_calib("camera-et") is None

    imu = calibration.get_imu_calib("imu-left")
    assert imu.accel.rectification[2][2] == 3.0
    assert list(imu.accel.bias) == [0.1, 0.2, 0.3]
    assert imu.gyro.rectification.tolist() == [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]
    assert (calibration.barometers[0].slope, calibration.barometers[0].offset_pa) == (0.5, 12.0)


def test_device_calibration_reads_null_numbers_as_nan() -> None:
    text = '{"cameras": [{"label": "c", "readout_time_sec": null, "params": [1.5, null]}]}'
    camera = device_calibration_from_json_string(text).get_camera_calib("c")
    assert math.isnan(camera.readout_time_sec)
    assert camera.params[0] == 1.5 and math.isnan(camera.params[1])


@pytest.mark.parametrize(
    "text",
    [
        "",
        "not json",
        "[1, 2]",
        '{"cameras": 5}',
        '{"cameras": [{"image_width": "wide"}]}',
        '{"cameras": [{"params": [1, "a"]}]}',
        '{"imus": [{"gyro": {"bias": [1, 2, 3, 4]}}]}',
    ],
)
def test_device_calibration_rejects_bad_text(text: str) -> None:
    with pytest.raises(ValueError):
        device_calibration_from_json_string(text)


TENDREL_PARAMS = json.dumps(
    {
        "emg": {"gains": [1.0, 2.0], "offsets": [0.5, -0.5]},
        "imu": {"accel_bias_msec2": [0.1, 0.2, 0.3], "gyro_scale": [2.0, 2.0, 2.0]},
    }
)


def test_tendrel_calibrations_from_one_text() -> None:
    emg = TendrelEmgCalibration.from_params_json(TENDREL_PARAMS)
    imu = TendrelImuCalibration.from_params_json(TENDREL_PARAMS)
    assert (emg.gains, emg.offsets) == ([1.0, 2.0], [0.5, -0.5])
    assert imu.accel_bias_msec2 == [0.1, 0.2, 0.3]
    assert imu.gyro_scale == [2.0, 2.0, 2.0]
    assert imu.accel_scale == [1.0, 1.0, 1.0]


def test_tendrel_calibrations_default_missing_sections() -> None:
    emg = TendrelEmgCalibration.from_params_json("{}")
    imu = TendrelImuCalibration.from_params_json("{}")
    assert (emg.gains, emg.offsets) == ([], [])
    assert (imu.gyro_bias_radsec, imu.gyro_scale) == ([0.0, 0.0, 0.0], [1.0, 1.0, 1.0])


@pytest.mark.parametrize("cls", [TendrelEmgCalibration, TendrelImuCalibration])
@pytest.mark.parametrize(
    "text",
    [
        "{",
        "3",
        '{"emg": 1, "imu": 1}',
        '{"emg": {"gains": "x"}, "imu": {"gyro_scale": [1]}}',
        '{"emg": {"offsets": [1, "x"]}, "imu": {"accel_bias_msec2": [1, 2, 3, 4]}}',
    ],
)
def test_tendrel_calibrations_reject_bad_text(cls: type, text: str) -> None:
    with pytest.raises(ValueError):
        cls.from_params_json(text)


def test_tendrel_configuration_holds_both_calibrations() -> None:
    from velkin_tools.core.sensor_data import TendrelBatchConfiguration

    config = TendrelBatchConfiguration()
    config.emg_calibration_params_json = TENDREL_PARAMS
    config.emg_calibration = TendrelEmgCalibration.from_params_json(TENDREL_PARAMS)
    config.imu_calibration = TendrelImuCalibration.from_params_json(TENDREL_PARAMS)
    assert config.emg_calibration.gains == [1.0, 2.0]
    with pytest.raises(TypeError):
        config.imu_calibration = config.emg_calibration


@pytest.mark.parametrize("cls", [TendrelEmgCalibration, TendrelImuCalibration])
def test_from_params_json_is_a_class_method(cls: type) -> None:
    assert isinstance(vars(cls)["from_params_json"], classmethod)
