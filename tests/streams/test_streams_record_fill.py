"""The converters fill the records of the package's own, unchanged classes
directly, and assign attribute by attribute otherwise: both give equal
objects, and a changed or subclassed class sees every assignment.

Each probe runs in a fresh interpreter, since a converting site remembers
its classes as they were when it first converted."""

from __future__ import annotations

import json
import textwrap
from typing import Any

import pytest

from support import run_python

# (converter method, message kind, message fields): every sensor converter,
# with edge values where the kind has any.
CASES = [
    ("to_image_data_and_record", "rgb", {"codec_quality": 200, "codec_name": "h264", "pixels": bytes(range(256)) * 3}),
    ("to_image_data_and_record", "slam", {"codec_quality": 100}),
    ("to_image_data_and_record", "et", {"pixels": b""}),
    ("to_audio", "audio", {"samples": [-(2**31), 0, 2**31 - 1], "capture_timestamps_ns": [-1, 2**62], "muted": 7}),
    ("to_barometer", "barometer", {"pressure": 101325.25, "temperature": -3.5}),
    ("to_imu", "imu", {}),
    ("to_imu", "imu", {"all_invalid": True}),
    ("to_magnetometer", "magnetometer", {}),
    ("to_gnss", "gnss", {}),
    ("to_gnss", "gnss", {"provider": b"\xc3\x28"}),
    ("to_phone_location", "phone_location", {}),
    ("to_ppg", "ppg", {"value": -5}),
    ("to_bluetooth_beacon", "bluetooth_beacon", {"count": 3}),
    ("to_wifi_beacon", "wifi_beacon", {"count": 2}),
    ("to_eye_gaze", "eye_gaze", {}),
    ("to_eye_gaze", "eye_gaze", {"session_uid": b"\xff"}),
    ("to_eye_gaze", "eye_gaze", {"tracking_timestamp_us": 2**63 - 1}),
    ("to_vio_high_freq_pose", "vio_high_freq", {"utc_timestamps_ns": [999, 1000, 2500, -1500, 17 * 10**17]}),
    ("to_hand_pose", "hand_pose", {}),
    ("to_hand_pose", "hand_pose", {"left": False, "normals": False}),
    ("to_hand_pose", "hand_pose", {"left": False, "right": False, "tracking_timestamp_us": -(2**63)}),
]
# Cases whose conversion raises, on either path alike.
RAISING = {9, 15, 16, 20}
# Wrist-band batches (delivered through their callback only), with and
# without device timestamps.
TENDREL_CASES = [{"device_timestamps": True}, {"device_timestamps": False}]
CASE_IDS = [f"{method}-{kind}-{i}" for i, (method, kind, _) in enumerate(CASES)] + [
    f"tendrel_batch-{i}" for i in range(len(TENDREL_CASES))
]

# The classes those converters call, by the module that holds them (nested
# classes before the classes that hold them).
CLASSES = [
    ("sd", name) for name in (
        "PixelFrame", "ImageData", "ImageDataRecord", "AudioData", "AudioDataRecord", "BarometerData", "MotionData",
        "GpsData", "PpgData", "BluetoothBeaconData", "WifiBeaconData", "TendrelBatch", "TendrelEmgSample",
        "TendrelAccelSample", "TendrelGyroSample",
    )
] + [
    ("mps", "EyeGaze"), ("mps", "EyeGazeVergence"), ("mps", "OpenLoopTrajectoryPose"),
    ("ht", "HandTrackingResult.OneSide.WristAndPalmNormals"), ("ht", "HandTrackingResult.OneSide"),
    ("ht", "HandTrackingResult"), ("sophus", "SE3"),
]
CLASS_NAMES = {dotted.rpartition(".")[2] for _, dotted in CLASSES}

PROBE = textwrap.dedent(
    """
    import datetime
    import json
    import time

    import tesri.vantor as vantor
    import vandra_sim
    import velkin_tools.core.mps as mps
    import velkin_tools.core.sensor_data as sd
    import velkin_tools.core.sophus as sophus

    CASES = {cases}
    TENDREL_CASES = {tendrel_cases}
    CLASSES = {classes}
    change = {change!r}
    seen = []
    HOLDERS = {{"sd": sd, "mps": mps, "ht": mps.hand_tracking, "sophus": sophus}}


    def resolve(holder, dotted):
        found = HOLDERS[holder]
        for part in dotted.split("."):
            found = getattr(found, part)
        return found


    def install(holder, dotted, cls):
        parent, _, name = dotted.rpartition(".")
        setattr(resolve(holder, parent) if parent else HOLDERS[holder], name, cls)
        if parent:
            # The hand-tracking module also answers the dotted names.
            setattr(HOLDERS[holder], dotted, cls)


    def dump(value):
        if value is None or isinstance(value, (bool, int, str)):
            return [type(value).__name__, value]
        if isinstance(value, float):
            return ["float", repr(value)]
        if isinstance(value, bytes):
            return ["bytes", value.hex()]
        if isinstance(value, memoryview):
            return ["memoryview", value.readonly, value.tobytes().hex()]
        if isinstance(value, (list, tuple)):
            return [type(value).__name__, [dump(v) for v in value]]
        if isinstance(value, datetime.timedelta):
            return ["timedelta", [value.days, value.seconds, value.microseconds]]
        if hasattr(value, "to_quat_and_translation"):
            return [type(value).__mro__[-3].__qualname__, dump(value.to_quat_and_translation())]
        own = next(c for c in type(value).__mro__ if c.__module__.startswith("velkin_tools"))
        names = sorted(n for n in dir(own) if not n.startswith("_") and not callable(getattr(value, n)))
        return [own.__qualname__, {{n: dump(getattr(value, n)) for n in names}}]


    def convert_all():
        converter = vantor._flatbufferOssConverter(False)
        results = []
        for method, kind, fields in CASES:
            message = vandra_sim.streams.build_message(kind, **fields)
            try:
                results.append(dump(getattr(converter, method)(message)))
            except Exception as error:
                results.append(["raised", type(error).__name__, str(error)])
        interface = vantor.StreamDataInterface(False)
        batches = []
        interface.register_tendrel_batch_callback(lambda batch, config: batches.append(dump(batch)))
        for fields in TENDREL_CASES:
            vandra_sim.streams.push(interface, vandra_sim.streams.build_message("tendrel_batch", **fields))
        deadline = time.monotonic() + 30
        while len(batches) < len(TENDREL_CASES) and time.monotonic() < deadline:
            time.sleep(0.01)
        interface.clear_callbacks()
        return results + batches


    def record_factory(cls):
        factory = cls.from_quat_and_translation
        def from_quat_and_translation(klass, *args):
            seen.append((cls.__name__, "from_quat_and_translation"))
            return factory(*args)
        return classmethod(from_quat_and_translation)


    def record_assignments(cls):
        if cls is sophus.SE3:
            cls.from_quat_and_translation = record_factory(cls)
            return
        for name, attribute in list(vars(cls).items()):
            if type(attribute).__name__ == "getset_descriptor" and not name.startswith("_"):
                def setter(self, value, name=name, attribute=attribute):
                    seen.append((cls.__name__, name))
                    attribute.__set__(self, value)
                setattr(cls, name, property(attribute.__get__, setter))
        original_init = cls.__init__
        def init(self, *args, original_init=original_init):
            seen.append((cls.__name__, "__init__"))
            original_init(self, *args)
        cls.__init__ = init


    def subclass(cls):
        if cls is sophus.SE3:
            return type("Recording", (cls,), {{"from_quat_and_translation": record_factory(cls)}})

        class Recording(cls):
            def __setattr__(self, name, value):
                seen.append((cls.__name__, name))
                super().__setattr__(name, value)

            def __init__(self, *args):
                seen.append((cls.__name__, "__init__"))
                super().__init__(*args)
        return Recording


    results = {{}}
    if change == "subclass":
        for holder, dotted in CLASSES:
            install(holder, dotted, subclass(resolve(holder, dotted)))
    else:
        results["direct"] = convert_all()
        for holder, dotted in CLASSES:
            cls = resolve(holder, dotted)
            if change == "property":
                record_assignments(cls)
            elif change == "marker":
                cls._changed = None
            elif change == "restored":
                cls._changed = None
                del cls._changed
    results["after"] = convert_all()
    results["seen"] = sorted(set(seen))
    print(json.dumps(results))
    """
)


def run_probe(change: str) -> dict[str, Any]:
    code = PROBE.format(cases=repr(CASES), tendrel_cases=repr(TENDREL_CASES), classes=repr(CLASSES),
                        change=change)
    result = run_python(code, timeout=120)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout.strip().splitlines()[-1])


@pytest.fixture(scope="module")
def probes() -> dict[str, dict[str, Any]]:
    """Each kind of change, probed once for all converters."""
    return {change: run_probe(change) for change in ("property", "marker", "restored", "subclass")}


@pytest.mark.parametrize("change", ["property", "marker", "restored", "subclass"])
@pytest.mark.parametrize("case", range(len(CASE_IDS)), ids=CASE_IDS)
def test_direct_fill_equals_attribute_path(probes: dict[str, dict[str, Any]], change: str, case: int) -> None:
    direct = probes["property"]["direct"][case]
    assert (direct[0] == "raised") == (case in RAISING)
    assert len(probes[change]["after"]) == len(CASE_IDS)
    assert probes[change]["after"][case] == direct


@pytest.mark.parametrize("change", ["property", "subclass"])
def test_changed_classes_see_every_assignment(probes: dict[str, dict[str, Any]], change: str) -> None:
    seen = {tuple(pair) for pair in probes[change]["seen"]}
    # Every class's constructor ran, and every attribute the converters set
    # went through Python's attribute assignment.
    assert {name for name, _ in seen} == CLASS_NAMES
    assert ("PixelFrame", "__init__") in seen and ("ImageData", "pixel_frame") in seen
    expected = {
        ("MotionData", "mag_tesla"), ("BarometerData", "pressure"), ("ImageDataRecord", "temperature"),
        ("AudioData", "data"), ("AudioDataRecord", "audio_muted"), ("GpsData", "speed"), ("PpgData", "value"),
        ("BluetoothBeaconData", "freq_mhz"), ("WifiBeaconData", "bssid_mac"), ("TendrelBatch", "gyro"),
        ("TendrelEmgSample", "device_timestamp_ns"), ("TendrelAccelSample", "accel_msec2"),
        ("TendrelGyroSample", "gyro_radsec"), ("EyeGazeVergence", "right_blink_valid"), ("EyeGaze", "vergence"),
        ("OpenLoopTrajectoryPose", "utc_timestamp"), ("HandTrackingResult", "right_hand"),
        ("OneSide", "wrist_and_palm_normal_device"), ("WristAndPalmNormals", "palm_normal_device"),
        ("SE3", "from_quat_and_translation"),
    }
    assert expected <= seen


def test_unassigned_members_keep_their_defaults(probes: dict[str, dict[str, Any]]) -> None:
    by_case = dict(zip(CASE_IDS, probes["property"]["direct"]))
    audio = by_case["to_audio-audio-3"][1][0]
    assert audio[1]["max_amplitude"] == ["int", 0]
    gnss = by_case["to_gnss-gnss-8"]
    assert gnss[1]["raw_data"] == ["list", []]
    wifi = by_case["to_wifi_beacon-wifi_beacon-13"][1][0]
    assert wifi[1]["rssi_per_antenna"] == ["list", []]


def test_wrist_band_batches_carry_their_samples(probes: dict[str, dict[str, Any]]) -> None:
    by_case = dict(zip(CASE_IDS, probes["property"]["direct"]))
    with_times, without_times = by_case["tendrel_batch-0"], by_case["tendrel_batch-1"]
    assert with_times[0] == "TendrelBatch" and len(with_times[1]["emg"][1]) == 10
    assert with_times[1]["emg"][1][0][1]["device_timestamp_ns"][0] == "int"
    assert without_times[1]["gyro"][1][0][1]["device_timestamp_ns"] == ["NoneType", None]
