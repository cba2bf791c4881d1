"""Perception results: hand-tracking names, time spans, transforms."""

from __future__ import annotations

import datetime
from collections.abc import Callable

import pytest

import velkin_tools.core.mps as mps
from velkin_tools.core import sensor_data as sd
from velkin_tools.core.mps import hand_tracking
from velkin_tools.core.sophus import SE3, SE3f

HandTrackingResult = hand_tracking.HandTrackingResult


def test_hand_tracking_classes_resolve_nested_and_by_dotted_name() -> None:
    module = getattr(mps, "hand_tracking")
    one_side = getattr(module, "HandTrackingResult.OneSide")
    normals = getattr(module, "HandTrackingResult.OneSide.WristAndPalmNormals")
    assert one_side is HandTrackingResult.OneSide
    assert normals is HandTrackingResult.OneSide.WristAndPalmNormals
    assert normals.__qualname__ == "HandTrackingResult.OneSide.WristAndPalmNormals"


def test_hand_tracking_result_holds_optional_hands() -> None:
    result = HandTrackingResult()
    assert (result.left_hand, result.right_hand) == (None, None)

    hand = HandTrackingResult.OneSide()
    assert hand.wrist_and_palm_normal_device is None
    hand.confidence = 0.5
    hand.landmark_positions_device = [[float(i), 0.0, 1.0] for i in range(21)]
    hand.transform_device_wrist = SE3.from_quat_and_translation(1.0, [0.0, 0.0, 0.0], [1.0, 2.0, 3.0])
    normals = HandTrackingResult.OneSide.WristAndPalmNormals()
    normals.wrist_normal_device = [0.0, 0.0, 1.0]
    normals.palm_normal_device = [1.0, 0.0, 0.0]
    hand.wrist_and_palm_normal_device = normals
    result.left_hand = hand

    left = result.left_hand
    assert left.confidence == 0.5
    assert left.landmark_positions_device[20] == [20.0, 0.0, 1.0]
    assert left.wrist_and_palm_normal_device.wrist_normal_device == [0.0, 0.0, 1.0]
    result.left_hand = None
    assert result.left_hand is None


@pytest.mark.parametrize(
    "obj, attribute, value",
    [
        (HandTrackingResult.OneSide(), "landmark_positions_device", [[0.0, 0.0, 0.0]] * 20),
        (HandTrackingResult.OneSide(), "landmark_positions_device", [[True, 0.0, 0.0]] * 21),
        (HandTrackingResult.OneSide(), "landmark_positions_device", [[b"1", 0.0, 0.0]] * 21),
        (HandTrackingResult.OneSide(), "transform_device_wrist", SE3f()),
        (HandTrackingResult(), "left_hand", HandTrackingResult.OneSide.WristAndPalmNormals()),
        (HandTrackingResult(), "tracking_timestamp", 5),
        (HandTrackingResult(), "tracking_timestamp", 5.0),
        (HandTrackingResult(), "tracking_timestamp", datetime.timedelta.max),
        (mps.OpenLoopTrajectoryPose(), "utc_timestamp", datetime.timedelta.min),
        (mps.EyeGaze(), "tracking_timestamp", datetime.timedelta(days=106_751_991)),
        (mps.EyeGaze(), "vergence", mps.EyeGaze()),
        (mps.EyeGaze(), "combined_gaze_valid", 0),
        (mps.OpenLoopTrajectoryPose(), "transform_odometry_device", SE3f()),
        (sd.FrontendOutput(), "transform_bodyimu_device", SE3()),
    ],
)
def test_wrong_types_are_refused(obj: object, attribute: str, value: object) -> None:
    with pytest.raises(TypeError):
        setattr(obj, attribute, value)


@pytest.mark.parametrize("cls", [mps.EyeGaze, mps.OpenLoopTrajectoryPose, HandTrackingResult])
def test_tracking_timestamps_are_time_spans(cls: type) -> None:
    obj = cls()
    assert obj.tracking_timestamp == datetime.timedelta(0)
    obj.tracking_timestamp = datetime.timedelta(microseconds=1234567)
    assert obj.tracking_timestamp == datetime.timedelta(seconds=1, microseconds=234567)
    obj.tracking_timestamp = datetime.timedelta(microseconds=-1)
    assert obj.tracking_timestamp == datetime.timedelta(microseconds=-1)


@pytest.mark.parametrize(
    "span",
    [
        datetime.timedelta(microseconds=1_700_000_000_000_000),
        datetime.timedelta(days=106_751_990),
        datetime.timedelta(days=-106_751_990),
    ],
)
def test_trajectory_pose_keeps_long_utc_times(span: datetime.timedelta) -> None:
    pose = mps.OpenLoopTrajectoryPose()
    pose.utc_timestamp = span
    assert pose.utc_timestamp == span


# Time-span attributes and the whole days their type (a 64-bit count of
# microseconds) holds.
_TIME_SPAN_ATTRIBUTES = [
    (mps.EyeGaze, "tracking_timestamp", 106_751_991),
    (HandTrackingResult, "tracking_timestamp", 106_751_991),
    (mps.OpenLoopTrajectoryPose, "tracking_timestamp", 106_751_991),
    (mps.OpenLoopTrajectoryPose, "utc_timestamp", 106_751_991),
]


@pytest.mark.parametrize("cls, attribute, days", _TIME_SPAN_ATTRIBUTES)
@pytest.mark.parametrize(
    "span_of",
    [
        lambda days: datetime.timedelta.max,
        lambda days: datetime.timedelta.min,
        lambda days: datetime.timedelta(days=days),
        lambda days: -datetime.timedelta(days=days),
        lambda days: datetime.timedelta(days=days * 2),
        lambda days: -datetime.timedelta(days=days * 2),
    ],
    ids=["max", "min", "limit", "minus-limit", "twice-limit", "minus-twice-limit"],
)
def test_time_spans_beyond_the_duration_type_are_refused(
    cls: type, attribute: str, days: int, span_of: Callable[[int], datetime.timedelta]
) -> None:
    obj = cls()
    kept = datetime.timedelta(microseconds=7)
    setattr(obj, attribute, kept)
    with pytest.raises(TypeError, match=f"{cls.__name__}.{attribute}: .* is out of range"):
        setattr(obj, attribute, span_of(days))
    assert getattr(obj, attribute) == kept


@pytest.mark.parametrize("cls, attribute, days", _TIME_SPAN_ATTRIBUTES)
@pytest.mark.parametrize(
    "span_of",
    [
        lambda days: datetime.timedelta(days=days - 1, seconds=86_399, microseconds=999_999),
        lambda days: -datetime.timedelta(days=days - 1),
    ],
    ids=["longest", "longest-backwards"],
)
def test_longest_accepted_time_spans_round_trip(
    cls: type, attribute: str, days: int, span_of: Callable[[int], datetime.timedelta]
) -> None:
    obj = cls()
    setattr(obj, attribute, span_of(days))
    assert getattr(obj, attribute) == span_of(days)


def test_eye_gaze_vergence_is_a_view_of_its_owner() -> None:
    gaze = mps.EyeGaze()
    vergence = mps.EyeGazeVergence()
    vergence.left_yaw = 0.25
    vergence.left_blink = True
    gaze.vergence = vergence
    gaze.vergence.right_yaw = -0.5
    assert (gaze.vergence.left_yaw, gaze.vergence.right_yaw) == (0.25, -0.5)
    assert gaze.vergence.left_blink is True


def test_vio_result_takes_nested_objects() -> None:
    state = sd.OnlineCalibState()
    state.cam_parameters = [sd.ProjectionModelParametersFloat()]
    state.t_cam_body_imu = [SE3f()]
    state.dt_ref_cam = [1, -2]
    state.imu_model_parameters = [sd.ImuMeasurementModelParametersFloat()]
    output = sd.FrontendOutput()
    output.online_calib = state
    output.frontend_session_uid = "00112233-4455-6677-8899-aabbccddeeff"
    output.gravity_in_odometry = [0.0, 0.0, -9.81]
    assert output.online_calib.dt_ref_cam == [1, -2]
    assert len(output.online_calib.t_cam_body_imu) == 1
    assert output.gravity_in_odometry == [0.0, 0.0, -9.81]
