"""Streamed records reach Python as velkin_tools sensor-data objects."""

from __future__ import annotations

from collections.abc import Callable
from typing import Any

import numpy as np
import pytest

import tesri.sdk as sdk
import velkin_tools.core.sensor_data as sensor_data


@pytest.fixture
def records(subscribe: Any, Recorder: Any) -> Any:
    observer = Recorder()
    subscribe(observer)
    return observer


def f32(value: float) -> float:
    return float(np.float32(value))


def test_imu_batch_fields(records: Any, sim: Any) -> None:
    sample = {
        "accel_valid": True,
        "gyro_valid": False,
        "mag_valid": True,
        "temperature": 36.5,
        "capture_timestamp_ns": -5,
        "arrival_timestamp_ns": 2**62,
        "accel_msec2": [1.5, -2.0, 9.81],
        "gyro_radsec": [0.1, 0.2, 0.3],
        "mag_tesla": [1e-5, 0.0, -1e-5],
    }
    sim.emit_imu([sample, {}], 1)
    samples, index = records.wait_for("on_imu_received")[0]
    assert isinstance(samples, list) and index == 1
    first = samples[0]
    assert isinstance(first, sensor_data.MotionData)
    assert (first.accel_valid, first.gyro_valid, first.mag_valid) == (True, False, True)
    assert (first.temperature, first.capture_timestamp_ns, first.arrival_timestamp_ns) == (36.5, -5, 2**62)
    assert first.accel_msec2 == [1.5, -2.0, f32(9.81)]
    assert first.gyro_radsec == [f32(0.1), f32(0.2), f32(0.3)]
    assert first.mag_tesla == [f32(1e-5), 0.0, f32(-1e-5)]
    assert samples[1].accel_msec2 == [0.0, 0.0, 0.0]


def test_empty_imu_batch(records: Any, sim: Any) -> None:
    sim.emit_imu([], -3)
    assert records.wait_for("on_imu_received")[0] == ([], -3)


def test_magnetometer_is_motion_data(records: Any, sim: Any) -> None:
    sim.emit_magneto({"mag_valid": True, "mag_tesla": [2e-5, -1e-5, 4e-5]})
    (sample,) = records.wait_for("on_magneto_received")[0]
    assert isinstance(sample, sensor_data.MotionData)
    assert sample.mag_valid and sample.mag_tesla == [f32(2e-5), f32(-1e-5), f32(4e-5)]


def test_barometer_fields(records: Any, sim: Any) -> None:
    sim.emit_baro(-7, 21.5, 101325.25)
    (sample,) = records.wait_for("on_baro_received")[0]
    assert isinstance(sample, sensor_data.BarometerData)
    assert (sample.capture_timestamp_ns, sample.temperature, sample.pressure) == (-7, 21.5, 101325.25)


@pytest.mark.parametrize(
    ("samples", "timestamps", "muted"),
    [([], [], 0), ([-(2**31), 0, 2**31 - 1], [10, -20], 1)],
)
def test_audio_blocks(records: Any, sim: Any, samples: list[int], timestamps: list[int], muted: int) -> None:
    sim.emit_audio(samples, timestamps, muted)
    audio, record = records.wait_for("on_audio_received")[0]
    assert isinstance(audio, sensor_data.AudioData) and audio.data == samples
    assert type(record).__name__ == "AudioDataRecord"
    assert list(record.capture_timestamps_ns) == timestamps


def test_image_record_fields(records: Any, sim: Any) -> None:
    fields = {
        "camera_id": int(sdk.CameraId.EyeTrack),
        "group_id": 2**64 - 1,
        "group_mask": 2**63 + 1,
        "frame_number": 12,
        "exposure_duration": 0.004,
        "gain": 2.5,
        "capture_timestamp_ns": -100,
        "arrival_timestamp_ns": 100,
        "temperature": 40.25,
    }
    sim.emit_image(0, 2, 2, record=fields)
    _, record = records.wait_for("on_image_received")[0]
    assert isinstance(record, sensor_data.ImageDataRecord)
    assert {name: getattr(record, name) for name in fields} == fields


def test_streamed_imu_runs_at_device_rate(streamed: Callable[..., list[Any]], records: Any) -> None:
    batches = streamed(records, "on_imu_received", 20)
    assert {index for _, index in batches} == {0, 1}
    samples = [s for batch, index in batches if index == 0 for s in batch]
    steps = {b.capture_timestamp_ns - a.capture_timestamp_ns for a, b in zip(samples, samples[1:])}
    assert 1_000_000 in steps
    assert all(s.accel_msec2[2] == f32(9.81) for s in samples)


ASSIGNMENT_ORDERS = [
    (
        "ImageDataRecord",
        lambda sim: sim.emit_image(0, 2, 2),
        [
            ("camera_id", int),
            ("group_id", int),
            ("group_mask", int),
            ("frame_number", int),
            ("exposure_duration", float),
            ("gain", float),
            ("capture_timestamp_ns", int),
            ("arrival_timestamp_ns", int),
            ("temperature", float),
        ],
    ),
    ("AudioData", lambda sim: sim.emit_audio([1, 2], [3], 0), [("data", list)]),
    (
        "BarometerData",
        lambda sim: sim.emit_baro(1, 20.0, 1000.0),
        [("capture_timestamp_ns", int), ("temperature", float), ("pressure", float)],
    ),
    (
        "MotionData",
        lambda sim: sim.emit_magneto({}),
        [
            ("accel_valid", bool),
            ("gyro_valid", bool),
            ("mag_valid", bool),
            ("temperature", float),
            ("capture_timestamp_ns", int),
            ("arrival_timestamp_ns", int),
            ("accel_msec2", list),
            ("gyro_radsec", list),
            ("mag_tesla", list),
        ],
    ),
]


@pytest.mark.parametrize(("class_name", "emit", "expected"), ASSIGNMENT_ORDERS)
def test_attributes_are_assigned_one_by_one_in_order(
    subscribe: Any,
    sim: Any,
    monkeypatch: pytest.MonkeyPatch,
    Recorder: Any,
    class_name: str,
    emit: Any,
    expected: list[tuple[str, type]],
) -> None:
    assigned: list[tuple[str, type]] = []

    class Logging(getattr(sensor_data, class_name)):  # type: ignore[misc]
        def __setattr__(self, name: str, value: Any) -> None:
            assigned.append((name, type(value)))
            super().__setattr__(name, value)

    monkeypatch.setattr(sensor_data, class_name, Logging)
    observer = Recorder()
    subscribe(observer)
    emit(sim)
    handler = {
        "ImageDataRecord": "on_image_received",
        "AudioData": "on_audio_received",
        "BarometerData": "on_baro_received",
        "MotionData": "on_magneto_received",
    }[class_name]
    observer.wait_for(handler)
    assert assigned == expected


IMU_SAMPLE = {
    "accel_valid": True,
    "mag_valid": True,
    "temperature": 36.5,
    "capture_timestamp_ns": -5,
    "arrival_timestamp_ns": 2**62,
    "accel_msec2": [1.5, -2.0, 9.81],
    "mag_tesla": [1e-5, 0.0, -1e-5],
}
IMAGE_RECORD = {"group_id": 2**64 - 1, "group_mask": 2**63 + 1, "exposure_duration": 0.004, "temperature": 40.25}

# (class, how to make the simulator send one record of it, handler, the
# converted object among the handler's arguments)
CONVERSIONS = [
    ("ImageDataRecord", lambda sim: sim.emit_image(0, 2, 2, record=IMAGE_RECORD), "on_image_received",
     lambda args: args[1]),
    ("AudioData", lambda sim: sim.emit_audio([-(2**31), 5, 2**31 - 1], [3], 1), "on_audio_received",
     lambda args: args[0]),
    ("BarometerData", lambda sim: sim.emit_baro(-7, 21.5, 101325.25), "on_baro_received", lambda args: args[0]),
    ("MotionData", lambda sim: sim.emit_magneto(IMU_SAMPLE), "on_magneto_received", lambda args: args[0]),
    ("MotionData", lambda sim: sim.emit_imu([IMU_SAMPLE, {}], 1), "on_imu_received", lambda args: args[0]),
]


def dump(value: Any) -> Any:
    """A value with every public attribute of the package's classes, and
    the types of all values."""
    if value is None or isinstance(value, (bool, int, float, str)):
        return (type(value).__name__, value)
    if isinstance(value, list):
        return ("list", [dump(v) for v in value])
    own = next(c for c in type(value).__mro__ if c.__module__.startswith("velkin_tools"))
    names = sorted(n for n in dir(own) if not n.startswith("_") and not callable(getattr(value, n)))
    return (own.__qualname__, {n: dump(getattr(value, n)) for n in names})


def record_assignments(cls: type, seen: list[str], monkeypatch: pytest.MonkeyPatch) -> None:
    for name, attribute in list(vars(cls).items()):
        if type(attribute).__name__ == "getset_descriptor" and not name.startswith("_"):

            def setter(self: Any, value: Any, name: str = name, attribute: Any = attribute) -> None:
                seen.append(name)
                attribute.__set__(self, value)

            monkeypatch.setattr(cls, name, property(attribute.__get__, setter))


def subclass(cls: type, seen: list[str], monkeypatch: pytest.MonkeyPatch) -> None:
    class Recording(cls):  # type: ignore[misc, valid-type]
        def __setattr__(self, name: str, value: Any) -> None:
            seen.append(name)
            super().__setattr__(name, value)

    monkeypatch.setattr(sensor_data, cls.__name__, Recording)


@pytest.mark.parametrize("change", [record_assignments, subclass], ids=["property", "subclass"])
@pytest.mark.parametrize(("class_name", "emit", "handler", "select"), CONVERSIONS,
                         ids=[f"{c[0]}-{c[2]}" for c in CONVERSIONS])
def test_direct_fill_equals_attribute_path(
    subscribe: Any,
    sim: Any,
    monkeypatch: pytest.MonkeyPatch,
    Recorder: Any,
    change: Any,
    class_name: str,
    emit: Any,
    handler: str,
    select: Any,
) -> None:
    """An observer made while the package's class is unchanged fills its
    records directly; one made while it is changed or subclassed assigns
    every attribute. Both give equal objects."""

    def convert() -> Any:
        observer = Recorder()
        subscribe(observer)
        emit(sim)
        return dump(select(observer.wait_for(handler)[0]))

    direct = convert()
    seen: list[str] = []
    change(getattr(sensor_data, class_name), seen, monkeypatch)
    assert convert() == direct
    assert seen, "the changed class saw no assignment"
