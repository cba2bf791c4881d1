"""Sensor-data classes: construction, defaults, strict assignment, enums."""

from __future__ import annotations


import pytest

from support import assert_assignment_refused, run_python
from velkin_tools.core import data_provider, sensor_data as sd

NO_ARGUMENT_CLASSES = [
    sd.AudioData,
    sd.AudioDataRecord,
    sd.BarometerData,
    sd.BluetoothBeaconData,
    sd.FrontendOutput,
    sd.GpsData,
    sd.ImageData,
    sd.ImageDataRecord,
    sd.ImuMeasurementModelParametersFloat,
    sd.MotionData,
    sd.OnlineCalibState,
    sd.PixelFrame,
    sd.PpgData,
    sd.ProjectionModelParametersFloat,
    sd.TendrelAccelSample,
    sd.TendrelBatch,
    sd.TendrelBatchConfiguration,
    sd.TendrelEmgSample,
    sd.TendrelGyroSample,
    sd.WifiBeaconData,
]


@pytest.mark.parametrize("cls", NO_ARGUMENT_CLASSES, ids=lambda c: c.__name__)
def test_classes_are_callable_without_arguments_and_refuse_unknown_attributes(cls: type) -> None:
    instance = cls()
    with pytest.raises(AttributeError):
        instance.no_such_attribute = 1


@pytest.mark.parametrize(
    "cls, attribute, expected",
    [
        (sd.MotionData, "accel_valid", False),
        (sd.MotionData, "accel_msec2", [0.0, 0.0, 0.0]),
        (sd.MotionData, "capture_timestamp_ns", 0),
        (sd.AudioData, "data", []),
        (sd.AudioDataRecord, "capture_timestamps_ns", []),
        (sd.AudioDataRecord, "audio_muted", 0),
        (sd.ImageData, "pixel_frame", None),
        (sd.GpsData, "provider", ""),
        (sd.TendrelEmgSample, "device_timestamp_ns", None),
        (sd.TendrelBatch, "emg", []),
        (sd.TendrelBatchConfiguration, "emg_calibration", None),
        (sd.FrontendOutput, "status", sd.VioStatus.INVALID),
        (sd.FrontendOutput, "pose_quality", sd.TrackingQuality.UNKNOWN),
        (sd.FrontendOutput, "visual_tracking_quality", sd.VisualTrackingQuality.UNKNOWN),
        (sd.FrontendOutput, "camera_serials", []),
        (sd.ImuMeasurementModelParametersFloat, "accel_scale_vec", [1.0, 1.0, 1.0]),
        (
            sd.ImuMeasurementModelParametersFloat,
            "gyro_nonorth",
            [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]],
        ),
    ],
)
def test_defaults(cls: type, attribute: str, expected: object) -> None:
    assert getattr(cls(), attribute) == expected


@pytest.mark.parametrize(
    "cls, attribute, value",
    [
        (sd.MotionData, "accel_valid", 1),
        (sd.MotionData, "temperature", "warm"),
        (sd.MotionData, "temperature", True),
        (sd.MotionData, "capture_timestamp_ns", 1.0),
        (sd.MotionData, "capture_timestamp_ns", True),
        (sd.MotionData, "capture_timestamp_ns", 2**63),
        (sd.MotionData, "accel_msec2", [1.0, 2.0]),
        (sd.MotionData, "accel_msec2", ["a", "b", "c"]),
        (sd.ImageDataRecord, "camera_id", -1),
        (sd.ImageDataRecord, "group_mask", 2**64),
        (sd.AudioData, "data", [2**31]),
        (sd.AudioDataRecord, "audio_muted", True),
        (sd.AudioDataRecord, "audio_muted", 256),
        (sd.GpsData, "provider", b"gps"),
        (sd.GpsData, "latitude", None),
        (sd.ImageData, "pixel_frame", "frame"),
        (sd.TendrelEmgSample, "channel_values", [70000]),
        (sd.TendrelBatch, "emg", [sd.TendrelAccelSample()]),
        (sd.FrontendOutput, "status", 0),
        (sd.FrontendOutput, "status", "VALID"),
        (sd.FrontendOutput, "pose_quality", sd.VisualTrackingQuality.GOOD),
        (sd.FrontendOutput, "online_calib", sd.ImageData()),
        (sd.TendrelBatchConfiguration, "emg_calibration", "{}"),
        (sd.TendrelEmgSample, "device_timestamp_ns", True),
        (sd.TendrelEmgSample, "device_timestamp_ns", 2**63),
        (sd.TendrelEmgSample, "channel_values", [True]),
        (sd.TendrelEmgSample, "channel_values", "ab"),
        (sd.FrontendOutput, "camera_serials", [b"serial"]),
        (sd.FrontendOutput, "camera_serials", "serial"),
        (sd.GpsData, "raw_data", [b"$GPGGA"]),
        (sd.OnlineCalibState, "dt_ref_cam", [1.5]),
        (sd.ImuMeasurementModelParametersFloat, "accel_nonorth", [[True, 0.0, 0.0]] * 3),
        (sd.ImuMeasurementModelParametersFloat, "accel_nonorth", [[1.0, 0.0, 0.0]] * 2),
        (sd.ImuMeasurementModelParametersFloat, "gyro_nonorth", [["1", 0.0, 0.0]] * 3),
    ],
)
def test_wrong_types_are_refused(cls: type, attribute: str, value: object) -> None:
    assert_assignment_refused(cls(), attribute, value, TypeError)


def test_motion_vectors_read_back_as_lists_of_32_bit_floats() -> None:
    sample = sd.MotionData()
    sample.accel_msec2 = [1.5, -2.0, 9.81]
    sample.gyro_radsec = (0.0, 1.0, 2)
    assert sample.accel_msec2 == [1.5, -2.0, pytest.approx(9.81, rel=1e-7)]
    assert sample.accel_msec2[2] != 9.81  # stored as the nearest 32-bit float
    assert all(type(v) is float for v in sample.gyro_radsec)
    assert isinstance(sample.accel_msec2, list)


def test_record_attributes_take_plain_values() -> None:
    record = sd.ImageDataRecord()
    record.group_mask = 2**63 + 5
    record.capture_timestamp_ns = -42
    record.exposure_duration = 1  # an int where a float is expected is fine
    assert (record.group_mask, record.capture_timestamp_ns) == (2**63 + 5, -42)
    assert type(record.exposure_duration) is float

    audio = sd.AudioDataRecord()
    audio.audio_muted = 255
    audio.capture_timestamps_ns = [1, -2]
    assert (audio.audio_muted, audio.capture_timestamps_ns) == (255, [1, -2])


@pytest.mark.parametrize(
    "cls, attribute, value, expected",
    [
        (sd.AudioData, "data", range(3), [0, 1, 2]),
        (sd.OnlineCalibState, "dt_ref_cam", (1, -2), [1, -2]),
        (sd.FrontendOutput, "camera_serials", ("a", "b"), ["a", "b"]),
        (
            sd.ImuMeasurementModelParametersFloat,
            "accel_nonorth",
            ((1, 2, 3), [4.0, 5.0, 6.0], [7, 8, 9]),
            [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0], [7.0, 8.0, 9.0]],
        ),
        (sd.TendrelEmgSample, "device_timestamp_ns", -5, -5),
    ],
)
def test_sequences_take_lists_tuples_and_other_sequences(
    cls: type, attribute: str, value: object, expected: object
) -> None:
    instance = cls()
    setattr(instance, attribute, value)
    assert getattr(instance, attribute) == expected


@pytest.mark.parametrize(
    "cls, attribute, value, message",
    [
        (
            sd.ImuMeasurementModelParametersFloat,
            "accel_nonorth",
            [[True, 0, 0]] * 3,
            "ImuMeasurementModelParametersFloat.accel_nonorth: "
            "expected list of 3 list of 3 float, got list",
        ),
        (
            sd.TendrelEmgSample,
            "device_timestamp_ns",
            2**63,
            "TendrelEmgSample.device_timestamp_ns: 9223372036854775808 is out of range",
        ),
        (
            sd.FrontendOutput,
            "online_calib",
            None,
            "FrontendOutput.online_calib: expected OnlineCalibState, got NoneType",
        ),
        (
            sd.FrontendOutput,
            "transform_bodyimu_device",
            None,
            "FrontendOutput.transform_bodyimu_device: expected SE3f, got NoneType",
        ),
        (
            sd.OnlineCalibState,
            "t_cam_body_imu",
            [None],
            "OnlineCalibState.t_cam_body_imu: expected list of SE3f, got list",
        ),
        (
            sd.TendrelBatch,
            "emg",
            [None],
            "TendrelBatch.emg: expected list of TendrelEmgSample, got list",
        ),
    ],
)
def test_refusal_names_the_attribute_and_the_expected_value(
    cls: type, attribute: str, value: object, message: str
) -> None:
    with pytest.raises(TypeError) as error:
        setattr(cls(), attribute, value)
    assert str(error.value) == message


def test_optional_and_nested_attributes() -> None:
    sample = sd.TendrelEmgSample()
    sample.device_timestamp_ns = 7
    assert sample.device_timestamp_ns == 7
    sample.device_timestamp_ns = None
    assert sample.device_timestamp_ns is None

    batch = sd.TendrelBatch()
    batch.emg = [sample, sd.TendrelEmgSample()]
    assert [type(s) for s in batch.emg] == [sd.TendrelEmgSample] * 2

    params = sd.ProjectionModelParametersFloat()
    size = params.image_size
    size.width = 640
    size.height = 480
    params.image_size = size
    assert (params.image_size.width, params.image_size.height) == (640, 480)


@pytest.mark.parametrize(
    "stored, reported",
    [(0, 0), (100, 100), (101, 255), (200, 255), (255, 255)],
)
def test_pixel_frame_positional_construction(stored: int, reported: int) -> None:
    frame = sd.PixelFrame(2, 0, 2, 1, 8, 0, "raw", stored, 1.5, 3, [0, 1, 2, 255, 4, 5, 6, 7])
    assert (frame.pixel_format, frame.encoding, frame.width, frame.height) == (2, 0, 2, 1)
    assert (frame.stride, frame.stride2, frame.codec_name) == (8, 0, "raw")
    assert (frame.codec_quality, frame.key_frame_timestamp, frame.key_frame_index) == (reported, 1.5, 3)
    assert frame.pixels == bytes([0, 1, 2, 255, 4, 5, 6, 7])

    image = sd.ImageData()
    image.pixel_frame = frame
    assert image.pixel_frame is frame


@pytest.mark.parametrize(
    "position, value",
    [
        (10, [256]),
        (10, [True]),
        (10, b"\x01"),
        (0, True),
        (0, 256),
        (2, 1.0),
        (6, b"raw"),
        (7, -1),
        (8, "0"),
    ],
)
def test_pixel_frame_refuses_wrong_arguments(position: int, value: object) -> None:
    args: list[object] = [0, 0, 1, 1, 1, 0, "raw", 0, 0.0, 0, [7]]
    args[position] = value
    with pytest.raises(TypeError):
        sd.PixelFrame(*args)


@pytest.mark.parametrize(
    "enum, members",
    [
        (sd.VioStatus, {"VALID": 0, "FILTER_NOT_INITIALIZED": 1, "INVALID": 2}),
        (sd.TrackingQuality, {"UNKNOWN": 0, "GOOD": 1, "BAD": 2, "UNRECOVERABLE": 3}),
        (sd.VisualTrackingQuality, {"UNKNOWN": 0, "BAD": 1, "GOOD": 2}),
    ],
)
def test_enum_members_by_name(enum: type, members: dict[str, int]) -> None:
    assert {name: getattr(enum, name).value for name in members} == members
    assert [member.name for member in enum] == list(members)


def test_enum_members_are_assignable() -> None:
    output = sd.FrontendOutput()
    output.status = sd.VioStatus.VALID
    output.pose_quality = getattr(sd.TrackingQuality, "GOOD")
    assert output.status is sd.VioStatus.VALID
    assert output.pose_quality is sd.TrackingQuality.GOOD


def test_data_provider_exports_the_sensor_data_classes() -> None:
    assert data_provider.AudioDataRecord is sd.AudioDataRecord
    assert sd.AudioDataRecord.__module__ == "velkin_tools.core.sensor_data"


def test_construction_takes_no_arguments_and_subclasses_must_initialise() -> None:
    with pytest.raises(TypeError):
        sd.MotionData(1)
    with pytest.raises(TypeError):
        sd.MotionData(temperature=1.0)

    class Initialised(sd.MotionData):
        def __init__(self) -> None:
            super().__init__()
            self.temperature = 7.0

    class NotInitialised(sd.MotionData):
        def __init__(self) -> None:
            pass

    assert Initialised().temperature == 7.0
    with pytest.raises(TypeError):
        NotInitialised()


def test_a_second_init_keeps_the_record() -> None:
    sample = sd.MotionData()
    sample.temperature = 7.0
    sample.__init__()
    assert sample.temperature == 7.0
    frame = sd.PixelFrame()  # held through a shared owner
    frame.__init__()
    image = sd.ImageData()
    image.pixel_frame = frame
    assert image.pixel_frame is frame and frame.pixels == b""


def test_attributes_cannot_be_deleted() -> None:
    sample = sd.BarometerData()
    with pytest.raises(AttributeError):
        del sample.pressure
    assert sample.pressure == 0.0


def test_records_read_from_lists_are_copies() -> None:
    batch = sd.TendrelBatch()
    batch.accel = [sd.TendrelAccelSample()]
    first = batch.accel[0]
    batch.accel = []  # the copy read before stays usable
    first.accel_msec2 = [1.0, 2.0, 3.0]
    assert first.accel_msec2 == [1.0, 2.0, 3.0]
    assert batch.accel == []


def test_interpreter_exits_cleanly_with_records_alive() -> None:
    code = (
        "import velkin_tools.core.data_provider\n"
        "from velkin_tools.core import sensor_data as sd, mps, calibration, sophus\n"
        "keep = [sd.MotionData(), sd.FrontendOutput(), mps.hand_tracking.HandTrackingResult()]\n"
        "keep[1].online_calib.t_cam_body_imu = [sophus.SE3f()]\n"
        "view = keep[1].online_calib\n"
    )
    result = run_python(code, timeout=60)
    assert result.returncode == 0, result.stderr


def test_list_changed_while_its_elements_convert_is_refused() -> None:
    # The element's __float__ empties the list; with the system allocator the
    # list's freed item array is unmapped, so reading it again would crash.
    code = (
        "from velkin_tools.core import sensor_data as sd\n"
        "values = []\n"
        "class Shrinking:\n"
        "    def __float__(self):\n"
        "        values.clear()\n"
        "        return 1.0\n"
        "values.extend([1.0, Shrinking()] + [2.0] * 200000)\n"
        "params = sd.ProjectionModelParametersFloat()\n"
        "try:\n"
        "    params.intrinsics = values\n"
        "except TypeError:\n"
        "    print('refused', params.intrinsics)\n"
    )
    result = run_python(code, timeout=60, env={"PYTHONMALLOC": "malloc"})
    assert result.returncode == 0, result.stderr
    assert result.stdout == "refused []\n"


def test_each_base_of_a_derived_class_keeps_its_own_record() -> None:
    class Both(sd.MotionData, sd.BarometerData):
        def __init__(self) -> None:
            sd.MotionData.__init__(self)
            sd.BarometerData.__init__(self)

    both = Both()
    both.pressure = 101325.0
    sd.MotionData.temperature.__set__(both, 30.0)
    sd.BarometerData.temperature.__set__(both, 20.0)
    assert both.pressure == 101325.0
    assert sd.MotionData.temperature.__get__(both) == 30.0
    assert sd.BarometerData.temperature.__get__(both) == 20.0
