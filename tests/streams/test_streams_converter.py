"""_flatbufferOssConverter: single messages into velkin_tools objects."""

from __future__ import annotations

import datetime
import json
import textwrap

import numpy as np
import pytest

import tesri.vantor as vantor
import velkin_tools.core.calibration as calibration
import velkin_tools.core.mps as mps
import velkin_tools.core.sensor_data as sd
import velkin_tools.core.sophus as sophus
from streams_support import STREAMS
from support import run_python

# (method, message kind, Python result check)
CONVERSIONS = [
    ("to_barometer", "barometer", lambda r: type(r) is sd.BarometerData),
    ("to_imu", "imu", lambda r: type(r) is list and len(r) == 10 and type(r[0]) is sd.MotionData),
    ("to_magnetometer", "magnetometer", lambda r: type(r) is list and len(r) == 1 and r[0].mag_valid),
    ("to_eye_gaze", "eye_gaze", lambda r: type(r) is mps.EyeGaze),
    ("to_hand_pose", "hand_pose", lambda r: type(r) is mps.hand_tracking.HandTrackingResult),
    ("to_vio_result", "vio", lambda r: type(r) is sd.FrontendOutput),
    ("to_vio_high_freq_pose", "vio_high_freq",
     lambda r: type(r) is list and len(r) == 10 and type(r[0]) is mps.OpenLoopTrajectoryPose),
    ("to_gnss", "gnss", lambda r: type(r) is sd.GpsData and r.provider == "gps"),
    ("to_phone_location", "phone_location", lambda r: type(r) is sd.GpsData and r.provider == "fused"),
    ("to_ppg", "ppg", lambda r: type(r) is sd.PpgData),
    ("to_bluetooth_beacon", "bluetooth_beacon",
     lambda r: [b.unique_id for b in r] == ["beacon-0", "beacon-1", "beacon-2"]),
    ("to_wifi_beacon", "wifi_beacon", lambda r: [b.ssid for b in r] == ["sim-net-0", "sim-net-1"]),
]
PAIRS = [
    ("to_image_data_and_record", "rgb", (sd.ImageData, sd.ImageDataRecord)),
    ("to_image_data_and_record", "slam", (sd.ImageData, sd.ImageDataRecord)),
    ("to_image_data_and_record", "et", (sd.ImageData, sd.ImageDataRecord)),
    ("to_audio", "audio", (sd.AudioData, sd.AudioDataRecord)),
]


@pytest.mark.parametrize(("method", "kind", "check"), CONVERSIONS)
def test_conversion(converter, method, kind, check):
    assert check(getattr(converter, method)(shared_message=STREAMS.make_message(kind)))


@pytest.mark.parametrize(("method", "kind", "types"), PAIRS)
def test_pair_conversion(converter, method, kind, types):
    result = getattr(converter, method)(STREAMS.make_message(kind))
    assert type(result) is tuple and tuple(type(r) for r in result) == types


def test_assignment_follows_changes_to_the_class(converter, monkeypatch):
    message = STREAMS.make_message("imu")
    converter.to_imu(message)  # the converter has assigned every attribute once
    original = sd.MotionData.__dict__["temperature"]
    seen = []

    def record(sample, value):
        seen.append(value)
        original.__set__(sample, value)

    monkeypatch.setattr(sd.MotionData, "temperature", property(original.__get__, record))
    samples = converter.to_imu(message)
    assert len(seen) == 10 and seen == [s.temperature for s in samples]
    monkeypatch.undo()
    seen.clear()
    converter.to_imu(message)
    assert seen == []


@pytest.mark.parametrize("method", [c[0] for c in CONVERSIONS])
@pytest.mark.parametrize("message", ["other kind", "empty", "truncated", "garbage", "unknown code"])
def test_nothing_to_convert_gives_none(converter, method, message):
    kind = next(k for m, k, _ in CONVERSIONS if m == method)
    if message == "other kind":
        msg = STREAMS.make_message("ppg" if kind != "ppg" else "barometer")
    elif message == "unknown code":
        msg = vantor.SharedMessage(0x8002, [1, 2, 3])
    else:
        msg = STREAMS.malformed_message(kind, message)
    assert getattr(converter, method)(msg) is None


@pytest.mark.parametrize("method", ["to_image_data_and_record", "to_audio"])
@pytest.mark.parametrize("message", ["other kind", "empty", "garbage"])
def test_nothing_to_convert_gives_none_pair(converter, method, message):
    kind = "rgb" if method == "to_image_data_and_record" else "audio"
    msg = STREAMS.make_message("imu") if message == "other kind" else STREAMS.malformed_message(kind, message)
    assert getattr(converter, method)(msg) == (None, None)


def test_argument_must_be_a_message(converter):
    with pytest.raises(TypeError):
        converter.to_imu(b"\x00")


def test_set_calibration_takes_any_text(converter):
    assert converter.set_calibration("") is None
    assert converter.set_calibration(calibration_json=STREAMS.calibration_json()) is None


# ---------------------------------------------------------------- sensor data edge cases


@pytest.mark.parametrize(("stored", "seen"), [(0, 0), (57, 57), (100, 100), (101, 255), (200, 255), (255, 255)])
def test_codec_quality(converter, stored, seen):
    image, _ = converter.to_image_data_and_record(STREAMS.build_message("rgb", codec_quality=stored))
    assert image.pixel_frame.codec_quality == seen


def test_image_values(converter):
    image, record = converter.to_image_data_and_record(
        STREAMS.build_message("slam", pixels=bytes([0, 1, 254, 255]), camera_id=2, codec_name="raw")
    )
    frame = image.pixel_frame
    assert list(frame.pixels) == [0, 1, 254, 255]
    assert (frame.width, frame.height, frame.codec_name) == (64, 48, "raw")
    assert record.camera_id == 2 and record.frame_number == 0
    assert record.capture_timestamp_ns == 10**9 and record.arrival_timestamp_ns == 10**9 + 5_000_000
    assert isinstance(record.exposure_duration, float) and isinstance(record.temperature, float)


def test_image_without_pixels(converter):
    image, _ = converter.to_image_data_and_record(STREAMS.build_message("rgb", pixels=b""))
    assert list(image.pixel_frame.pixels) == []


def test_images_of_one_message_have_their_own_pixels(converter):
    message = STREAMS.build_message("slam", pixels=bytes([0, 1, 254, 255]))
    first, _ = converter.to_image_data_and_record(message)
    second, _ = converter.to_image_data_and_record(message)
    addresses = [np.frombuffer(image.pixel_frame.pixels, np.uint8).__array_interface__["data"][0]
                 for image in (first, second)]
    assert addresses[0] != addresses[1]
    assert list(first.pixel_frame.pixels) == list(second.pixel_frame.pixels) == [0, 1, 254, 255]


def test_image_codec_name_must_be_utf8(converter):
    with pytest.raises(UnicodeDecodeError):
        converter.to_image_data_and_record(STREAMS.build_message("rgb", codec_name=b"\xc3\x28"))


def test_image_without_frame_raises(converter):
    with pytest.raises(ValueError, match="no pixel frame"):
        converter.to_image_data_and_record(STREAMS.build_message("rgb", no_frame=True))


def test_audio_muted_is_an_int(converter):
    data, record = converter.to_audio(STREAMS.build_message("audio", muted=1, samples=[1, -2, 3],
                                                            capture_timestamps_ns=[7, 8]))
    assert record.audio_muted == 1 and type(record.audio_muted) is int
    assert list(data.data) == [1, -2, 3] and list(record.capture_timestamps_ns) == [7, 8]


def test_motion_without_valid_flags_keeps_its_values(converter):
    (sample, *_rest) = converter.to_imu(STREAMS.build_message("imu", all_invalid=True))
    assert (sample.accel_valid, sample.gyro_valid, sample.mag_valid) == (False, False, False)
    assert sample.capture_timestamp_ns == 10**9 and sample.temperature > 30
    assert abs(sample.accel_msec2[1] - 9.81) < 0.05


def test_empty_sample_lists(converter):
    assert converter.to_imu(STREAMS.build_message("imu", count=0)) == []
    assert converter.to_bluetooth_beacon(STREAMS.build_message("bluetooth_beacon", count=0)) == []
    assert converter.to_wifi_beacon(STREAMS.build_message("wifi_beacon", count=0)) == []
    assert converter.to_vio_high_freq_pose(STREAMS.build_message("vio_high_freq", count=0)) == []


def test_invalid_utf8_text_raises(converter):
    with pytest.raises(UnicodeDecodeError):
        converter.to_gnss(STREAMS.build_message("gnss", provider=b"\xc3\x28"))


def test_gps_values(converter):
    fix = converter.to_gnss(STREAMS.make_message("gnss", timestamp_ns=3 * 10**9))
    assert fix.capture_timestamp_ns == 3 * 10**9 and fix.utc_time_ms == 1_700_000_000_000 + 3000
    assert fix.verticalAccuracy == pytest.approx(5.0) and fix.speed == pytest.approx(1.2)


# ---------------------------------------------------------------- perception edge cases


def test_session_uid_text(converter):
    result = converter.to_vio_result(STREAMS.build_message("vio", session_id=bytes(range(0, 256, 17))))
    assert result.frontend_session_uid == "00112233-4455-6677-8899-aabbccddeeff"


@pytest.mark.parametrize(
    ("status", "pose", "visual", "expected"),
    [
        (0, 1, 1, ("VALID", "GOOD", "BAD")),
        (1, 2, 2, ("FILTER_NOT_INITIALIZED", "BAD", "GOOD")),
        (2, 3, 0, ("INVALID", "UNRECOVERABLE", "UNKNOWN")),
        (0, 0, 2, ("VALID", "UNKNOWN", "GOOD")),
    ],
)
def test_vio_enums(converter, status, pose, visual, expected):
    result = converter.to_vio_result(
        STREAMS.build_message("vio", status=status, pose_quality=pose, visual_tracking_quality=visual)
    )
    assert (result.status, result.pose_quality, result.visual_tracking_quality) == (
        getattr(sd.VioStatus, expected[0]),
        getattr(sd.TrackingQuality, expected[1]),
        getattr(sd.VisualTrackingQuality, expected[2]),
    )


def test_unknown_vio_codes_leave_defaults(converter):
    defaults = sd.FrontendOutput()
    result = converter.to_vio_result(
        STREAMS.build_message("vio", status=3, pose_quality=4, visual_tracking_quality=3)
    )
    assert result.status == defaults.status
    assert result.pose_quality == defaults.pose_quality
    assert result.visual_tracking_quality == defaults.visual_tracking_quality


def test_vio_nested_values(converter):
    result = converter.to_vio_result(STREAMS.make_message("vio"))
    calib = result.online_calib
    assert type(calib) is sd.OnlineCalibState
    assert [type(c) for c in calib.cam_parameters] == [sd.ProjectionModelParametersFloat] * 2
    camera = calib.cam_parameters[0]
    assert camera.type == "Fisheye624" and (camera.image_size.width, camera.image_size.height) == (640, 480)
    assert list(calib.dt_ref_cam) == [0, 1000]
    assert [type(t) for t in calib.t_cam_body_imu] == [sophus.SE3f] * 2
    imu = calib.imu_model_parameters[0]
    assert type(imu) is sd.ImuMeasurementModelParametersFloat
    assert [list(row) for row in imu.accel_nonorth] == [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]
    assert list(result.camera_serials) == ["SLAM-L-0001", "SLAM-R-0002"]
    assert list(result.gravity_in_odometry) == pytest.approx([0.0, 0.0, -9.81])
    assert type(result.transform_bodyimu_device) is sophus.SE3f


@pytest.mark.parametrize(
    ("utc_ns", "micros"),
    [(999, 0), (1000, 1), (2500, 2), (-1500, -1), (1_700_000_000_000_000_000, 1_700_000_000_000_000)],
)
def test_utc_time_spans(converter, utc_ns, micros):
    (pose,) = converter.to_vio_high_freq_pose(STREAMS.build_message("vio_high_freq", utc_timestamps_ns=[utc_ns]))
    assert pose.utc_timestamp == datetime.timedelta(microseconds=micros)


def test_high_frequency_pose_values(converter):
    poses = converter.to_vio_high_freq_pose(STREAMS.make_message("vio_high_freq"))
    assert poses[0].tracking_timestamp == datetime.timedelta(seconds=1)
    assert poses[1].tracking_timestamp == datetime.timedelta(seconds=1, microseconds=5000)
    assert type(poses[0].transform_odometry_device) is sophus.SE3
    assert list(poses[0].gravity_odometry) == [0.0, 0.0, -9.81]
    assert poses[0].session_uid == "sim-session-1"


def test_eye_gaze_values(converter):
    gaze = converter.to_eye_gaze(STREAMS.build_message("eye_gaze", tracking_timestamp_us=1_234_567))
    assert gaze.tracking_timestamp == datetime.timedelta(seconds=1, microseconds=234567)
    assert type(gaze.vergence) is mps.EyeGazeVergence
    assert gaze.vergence.left_gaze_valid is True and gaze.vergence.left_blink is False
    assert gaze.spatial_gaze_point_valid is True
    assert list(gaze.spatial_gaze_point_in_cpf) == pytest.approx([0.0, 0.0, 1.2])


@pytest.mark.parametrize(
    ("left", "right", "normals"), [(False, False, False), (True, False, False), (True, True, True), (False, True, True)]
)
def test_hands_and_normals(converter, left, right, normals):
    result = converter.to_hand_pose(STREAMS.build_message("hand_pose", left=left, right=right, normals=normals))
    for present, hand in ((left, result.left_hand), (right, result.right_hand)):
        if not present:
            assert hand is None
            continue
        assert len(hand.landmark_positions_device) == 21
        assert all(len(p) == 3 for p in hand.landmark_positions_device)
        assert type(hand.transform_device_wrist) is sophus.SE3
        if normals:
            assert list(hand.wrist_and_palm_normal_device.palm_normal_device) == [0.0, 0.0, 1.0]
            assert list(hand.wrist_and_palm_normal_device.wrist_normal_device) == [0.0, 1.0, 0.0]
        else:
            assert hand.wrist_and_palm_normal_device is None


def test_tendrel_batch_values(sdi):
    from streams_support import Collector

    seen = Collector()
    sdi.register_tendrel_batch_callback(lambda batch, config: seen(batch, config))
    STREAMS.push(sdi, STREAMS.build_message("tendrel_batch", device_timestamps=False))
    assert seen.wait_for(1)
    batch, config = seen.args[0]
    assert (batch.emg_channel_count, batch.emg_bits_per_adc_reading) == (16, 12)
    assert [type(s) for s in batch.emg] == [sd.TendrelEmgSample] * 10
    assert all(s.device_timestamp_ns is None for s in batch.emg + batch.accel + batch.gyro)
    assert len(batch.emg[0].channel_values) == 16
    assert list(batch.accel[0].accel_msec2) == pytest.approx([0.0, 0.0, 9.81])
    assert config.sensor_model == "tendrel-sim"
    assert json.loads(config.emg_calibration_params_json)["emg"]["gains"] == [1.0, 1.0]
    assert type(config.emg_calibration) is calibration.TendrelEmgCalibration
    assert type(config.imu_calibration) is calibration.TendrelImuCalibration


def test_identity_transform_reaches_the_factory(converter, monkeypatch):
    seen = []
    real = sophus.SE3f

    class Recorder:
        @classmethod
        def from_quat_and_translation(cls, w, xyz, translation):
            seen.append((w, xyz, translation))
            return real.from_quat_and_translation(w, xyz, translation)

    monkeypatch.setattr(sophus, "SE3f", Recorder)
    result = converter.to_vio_result(STREAMS.make_message("vio"))
    # The body-IMU-to-device transform of the simulator is the identity.
    assert (1.0, [0.0, 0.0, 0.0], [1.0, 0.0, 0.10000000149011612]) in seen
    assert type(result.transform_bodyimu_device) is real


ORDER_PROBE = textwrap.dedent(
    """
    import json, sys
    import velkin_tools.core.sensor_data as sd
    import velkin_tools.core.mps as mps
    import tesri.vantor as vantor, vandra_sim
    S = vandra_sim.streams
    orders = {}

    def recorder(name):
        class Recorder:
            def __init__(self, *args):
                object.__setattr__(self, "_args", args)
            def __setattr__(self, key, value):
                orders.setdefault(name, []).append(key)
                object.__setattr__(self, key, value)
        Recorder.__name__ = name
        return Recorder

    for name in ("ImageDataRecord", "MotionData", "BarometerData", "AudioDataRecord", "GpsData", "PpgData",
                 "BluetoothBeaconData", "WifiBeaconData", "FrontendOutput", "OnlineCalibState",
                 "ImuMeasurementModelParametersFloat"):
        setattr(sd, name, recorder(name))
    for name in ("EyeGaze", "EyeGazeVergence", "OpenLoopTrajectoryPose"):
        setattr(mps, name, recorder(name))
    NoImageSize = recorder("ProjectionModelParametersFloat")
    sd.ProjectionModelParametersFloat = NoImageSize
    c = vantor._flatbufferOssConverter(False)
    c.to_image_data_and_record(S.make_message("rgb"))
    c.to_imu(S.make_message("imu"))
    c.to_barometer(S.make_message("barometer"))
    c.to_audio(S.make_message("audio"))
    c.to_gnss(S.make_message("gnss"))
    c.to_ppg(S.make_message("ppg"))
    c.to_bluetooth_beacon(S.build_message("bluetooth_beacon", count=1))
    c.to_wifi_beacon(S.build_message("wifi_beacon", count=1))
    c.to_eye_gaze(S.make_message("eye_gaze"))
    c.to_vio_high_freq_pose(S.build_message("vio_high_freq", count=1))
    result = c.to_vio_result(S.make_message("vio"))
    camera = result.online_calib.cam_parameters[0]
    orders["camera_fields"] = sorted(k for k in vars(camera) if not k.startswith("_"))
    print(json.dumps({k: (v if k == "camera_fields" else list(dict.fromkeys(v))) for k, v in orders.items()}))
    """
)

EXPECTED_ORDERS = {
    "ImageDataRecord": ["camera_id", "group_id", "group_mask", "frame_number", "exposure_duration", "gain",
                        "capture_timestamp_ns", "arrival_timestamp_ns", "temperature"],
    "MotionData": ["accel_valid", "gyro_valid", "mag_valid", "temperature", "capture_timestamp_ns",
                   "arrival_timestamp_ns", "accel_msec2", "gyro_radsec", "mag_tesla"],
    "BarometerData": ["capture_timestamp_ns", "temperature", "pressure"],
    "AudioDataRecord": ["capture_timestamps_ns", "audio_muted"],
    "GpsData": ["capture_timestamp_ns", "utc_time_ms", "provider", "latitude", "longitude", "altitude", "accuracy",
                "verticalAccuracy", "speed"],
    "PpgData": ["capture_timestamp_ns", "value", "led_current_ma", "integration_time_us"],
    "BluetoothBeaconData": ["unique_id", "tx_power", "rssi", "freq_mhz", "system_timestamp_ns",
                            "board_timestamp_ns", "board_scan_request_start_timestamp_ns",
                            "board_scan_request_complete_timestamp_ns"],
    "WifiBeaconData": ["ssid", "bssid_mac", "rssi", "freq_mhz", "system_timestamp_ns", "board_timestamp_ns",
                       "board_scan_request_start_timestamp_ns", "board_scan_request_complete_timestamp_ns"],
    "EyeGaze": ["tracking_timestamp", "yaw", "pitch", "depth", "yaw_low", "yaw_high", "pitch_low", "pitch_high",
                "vergence", "session_uid", "combined_gaze_origin_in_cpf", "spatial_gaze_point_in_cpf",
                "spatial_gaze_point_valid", "combined_gaze_valid"],
    "EyeGazeVergence": ["left_yaw", "left_pitch", "right_yaw", "right_pitch", "left_yaw_low", "right_yaw_low",
                        "left_yaw_high", "right_yaw_high", "tx_left_eye", "ty_left_eye", "tz_left_eye",
                        "tx_right_eye", "ty_right_eye", "tz_right_eye", "left_blink", "right_blink",
                        "left_gaze_valid", "right_gaze_valid", "left_blink_valid", "right_blink_valid"],
    "OpenLoopTrajectoryPose": ["session_uid", "tracking_timestamp", "quality_score", "utc_timestamp",
                               "transform_odometry_device", "device_linear_velocity_odometry",
                               "angular_velocity_device", "gravity_odometry"],
    "FrontendOutput": ["frontend_session_uid", "frame_id", "capture_timestamp_ns", "unix_timestamp_ns", "status",
                       "pose_quality", "visual_tracking_quality", "online_calib", "camera_serials",
                       "gravity_in_odometry", "transform_odometry_bodyimu", "transform_bodyimu_device",
                       "linear_velocity_in_odometry", "angular_velocity_in_bodyimu"],
    "OnlineCalibState": ["cam_parameters", "t_cam_body_imu", "dt_ref_cam", "imu_model_parameters"],
    "ImuMeasurementModelParametersFloat": ["gyro_scale_vec", "accel_scale_vec", "accel_bias_m_sec2",
                                           "gyro_bias_rad_sec", "accel_nonorth", "gyro_nonorth",
                                           "gyro_g_sensitivity_rad_sec_per_m_sec2", "dt_reference_accel_sec",
                                           "dt_reference_gyro_sec", "t_imu_body_imu",
                                           "nominal_sampling_period_sec", "accel_saturation_threshold_m_sec2",
                                           "gyro_saturation_threshold_rad_sec"],
    "ProjectionModelParametersFloat": ["type", "intrinsics", "readout_time_sec", "max_radius_squared"],
    # The image-size step failed (no "image_size" on this class) and was dropped.
    "camera_fields": ["intrinsics", "max_radius_squared", "readout_time_sec", "type"],
}


def test_attribute_orders_and_image_size_step():
    """Recording classes installed before the first conversion show every
    attribute in the order it is set."""
    result = run_python(ORDER_PROBE)
    assert result.returncode == 0, result.stderr
    orders = json.loads(result.stdout.strip().splitlines()[-1])
    assert orders == EXPECTED_ORDERS
