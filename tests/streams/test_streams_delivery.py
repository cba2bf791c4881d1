"""Delivery of every stream of a simulated device to its Python callback."""

from __future__ import annotations

import datetime

import pytest

import tesri.vantor as vantor
import velkin_tools.core.calibration as calibration
import velkin_tools.core.mps as mps
import velkin_tools.core.sensor_data as sd
from streams_support import STREAMS, Collector
from support import wait_until

HandTrackingResult = mps.hand_tracking.HandTrackingResult

# (message kind, registration method, argument types, calls per message)
DELIVERIES = [
    ("imu", "register_imu_callback", (sd.MotionData, str), 10),
    ("imu", "register_imu_batch_callback", (list, str), 1),
    ("magnetometer", "register_magnetometer_callback", (sd.MotionData, str), 1),
    ("rgb", "register_rgb_callback", (sd.ImageData, sd.ImageDataRecord), 1),
    ("slam", "register_slam_callback", (sd.ImageData, sd.ImageDataRecord), 1),
    ("et", "register_et_callback", (sd.ImageData, sd.ImageDataRecord), 1),
    ("audio", "register_audio_callback", (sd.AudioData, sd.AudioDataRecord, int), 1),
    ("barometer", "register_barometer_callback", (sd.BarometerData,), 1),
    ("gnss", "register_gps_callback", (sd.GpsData,), 1),
    ("phone_location", "register_phone_location_callback", (sd.GpsData,), 1),
    ("ppg", "register_ppg_callback", (sd.PpgData,), 1),
    ("bluetooth_beacon", "register_bluetooth_beacon_callback", (sd.BluetoothBeaconData,), 3),
    ("wifi_beacon", "register_wifi_beacon_callback", (sd.WifiBeaconData,), 2),
    ("eye_gaze", "register_eye_gaze_callback", (mps.EyeGaze,), 1),
    ("hand_pose", "register_hand_pose_callback", (HandTrackingResult,), 1),
    ("vio", "register_vio_callback", (sd.FrontendOutput,), 1),
    ("vio_high_freq", "register_vio_high_frequency_callback", (mps.OpenLoopTrajectoryPose,), 10),
    ("tendrel_batch", "register_tendrel_batch_callback", (sd.TendrelBatch, sd.TendrelBatchConfiguration), 1),
    ("device_calibration", "register_device_calib_callback", (calibration.DeviceCalibration,), 1),
    ("time_domain_mapping", "register_time_domain_mapping_callback", (int, int, int), 1),
    ("imu", "register_raw_message_callback", (vantor.SharedMessage, int), 1),
]


def tendrel_callback(collector: Collector):
    def callback(batch, config):
        collector(batch, config)

    return callback


@pytest.mark.parametrize(("kind", "method", "types", "per_message"), DELIVERIES)
def test_each_stream_reaches_its_callback(sdi, kind, method, types, per_message):
    collector = Collector()
    callback = tendrel_callback(collector) if kind == "tendrel_batch" else collector
    getattr(sdi, method)(callback)
    for index in range(2):
        STREAMS.push(sdi, STREAMS.make_message(kind, index=index, timestamp_ns=1_000_000_000 * (index + 1)))
    assert collector.wait_for(2 * per_message)
    for args in collector.args:
        assert tuple(type(a) for a in args) == types
        assert not collector.calls[0][1]
    if method == "register_imu_batch_callback":
        assert all(type(sample) is sd.MotionData for sample in collector.args[0][0])
        assert len(collector.args[0][0]) == 10


def test_stream_values_in_order(sdi):
    imu = Collector()
    sdi.register_imu_callback(imu)
    STREAMS.push(sdi, STREAMS.make_message("imu"))
    assert imu.wait_for(10)
    stamps = [args[0].capture_timestamp_ns for args in imu.args]
    assert stamps == [1_000_000_000 + i * 1_000_000 for i in range(10)]
    first, label = imu.args[0]
    assert label == "imu-left"
    assert (first.accel_valid, first.gyro_valid, first.mag_valid) == (True, True, False)
    assert isinstance(first.temperature, float)
    assert first.arrival_timestamp_ns == first.capture_timestamp_ns + 2_000_000
    assert len(first.accel_msec2) == 3 and abs(first.accel_msec2[1] - 9.81) < 0.05
    assert all(isinstance(v, float) for v in first.gyro_radsec + first.mag_tesla)


def test_raw_messages_are_copies_numbered_from_zero(sdi):
    raw = Collector()
    sdi.register_raw_message_callback(raw)
    sent = [STREAMS.make_message("barometer", index=i) for i in range(3)]
    for message in sent:
        STREAMS.push(sdi, message)
    assert raw.wait_for(3)
    assert [args[1] for args in raw.args] == [0, 1, 2]
    for (message, _), original in zip(raw.args, sent):
        assert message is not original
        assert message.id == vantor.MessageType.BARO_EVENT
        assert bytes(message.payload.as_memoryview()) == bytes(original.payload.as_memoryview())


def test_time_domain_mapping_arguments(sdi):
    mapping = Collector()
    sdi.register_time_domain_mapping_callback(mapping)
    STREAMS.push(
        sdi,
        STREAMS.build_message(
            "time_domain_mapping", local_timestamp_ns=-5, device_timestamp_ns=2**40, sequence=7
        ),
    )
    assert mapping.wait_for(1)
    assert mapping.args[0] == (-5, 2**40, 7)


def test_audio_passes_channel_count(sdi):
    audio = Collector()
    sdi.register_audio_callback(audio)
    STREAMS.push(sdi, STREAMS.build_message("audio", channel_count=4, muted=1))
    assert audio.wait_for(1)
    data, record, channels = audio.args[0]
    assert channels == 4
    assert record.audio_muted == 1 and type(record.audio_muted) is int
    assert len(data.data) == 1600


def test_device_serial_comes_from_the_stream(sdi):
    assert sdi.device_serial() == ""
    sent = STREAMS.stream(sdi, messages=5, serial="SIM2-SERIAL-42")
    assert sent == 5
    assert sdi.device_serial() == "SIM2-SERIAL-42"


def test_a_whole_simulated_stream_arrives(sdi):
    collectors = {method: Collector() for _, method, _, _ in DELIVERIES}
    for method, collector in collectors.items():
        callback = tendrel_callback(collector) if "tendrel" in method else collector
        getattr(sdi, method)(callback)
    for size in ("rgb", "slam", "et"):
        getattr(sdi, f"set_{size}_queue_size")(1000)
    sent = STREAMS.stream(sdi, seconds=1.0)
    rates = STREAMS.rates()
    raw = collectors["register_raw_message_callback"]
    assert raw.wait_for(sent)
    assert type(raw.args[0][0]) is vantor.SharedMessage
    assert raw.args[0][0].id == vantor.MessageType.FACTORY_CALIBRATION  # calibration first
    for kind, method, _, per_message in DELIVERIES:
        if method == "register_raw_message_callback":
            continue
        expected = max(1, int(rates[kind][0])) * per_message
        assert collectors[method].wait_for(expected), (method, len(collectors[method].calls), expected)
    counters = STREAMS.counters(sdi)
    assert counters["received"] == sent
    assert counters["malformed"] == counters["unknown_type"] == counters["callback_errors"] == 0


# ---------------------------------------------------------------- device_id


def test_device_id_positional_parameter(sdi):
    seen = Collector()

    def callback(sample, label, device_id):
        seen(sample, label, device_id=device_id)

    sdi.register_imu_callback(callback)
    STREAMS.stream(sdi, seconds=0.05, serial="SIM2-DEV-ID")
    assert seen.wait_for(10)
    assert {kwargs["device_id"] for _, kwargs in seen.calls} == {"SIM2-DEV-ID"}


def test_device_id_keyword_only_parameter(sdi):
    seen = Collector()

    def callback(sample, label, *, device_id):
        seen(sample, label, device_id=device_id)

    sdi.register_imu_callback(callback)
    STREAMS.stream(sdi, seconds=0.05, serial="SIM2-KW")
    assert seen.wait_for(10)
    assert seen.calls[0][1] == {"device_id": "SIM2-KW"}


def test_catch_all_keywords_get_no_device_id(sdi):
    seen = Collector()

    def callback(sample, label, **kwargs):
        seen(sample, label, **kwargs)

    sdi.register_imu_callback(callback)
    STREAMS.stream(sdi, seconds=0.05)
    assert seen.wait_for(10)
    assert seen.calls[0][1] == {}


class Unreadable:
    """A callable whose signature cannot be read."""

    __signature__ = 42

    def __init__(self) -> None:
        self.collector = Collector()

    def __call__(self, *args, **kwargs):
        self.collector(*args, **kwargs)


def test_unreadable_signature_warns_once_and_calls_without_device_id(sdi, capfd):
    callable_ = Unreadable()
    sdi.register_imu_callback(callable_)
    STREAMS.stream(sdi, seconds=0.05)
    assert callable_.collector.wait_for(20)
    err = capfd.readouterr().err
    warning = (
        "[WARN] callbackAcceptsDeviceId: inspect.signature() failed, registering callback without "
        "device_id support\n"
    )
    assert err.count(warning) == 1
    assert all(not kwargs for _, kwargs in callable_.collector.calls)


def test_return_value_is_ignored(sdi):
    seen = Collector(action=lambda *a: 12345)
    sdi.register_barometer_callback(seen)
    STREAMS.push(sdi, STREAMS.make_message("barometer"))
    STREAMS.push(sdi, STREAMS.make_message("barometer", index=1))
    assert seen.wait_for(2)
    assert STREAMS.counters(sdi)["callback_errors"] == 0


# ---------------------------------------------------------------- registration errors

REGISTRATIONS = sorted({method for _, method, _, _ in DELIVERIES})


@pytest.mark.parametrize("method", REGISTRATIONS)
@pytest.mark.parametrize("not_callable", [None, 42, "text"])
def test_not_callable_is_refused(sdi, method, not_callable):
    with pytest.raises(RuntimeError, match=r"^Object passed is not callable\.$"):
        getattr(sdi, method)(not_callable)


def test_refused_registration_keeps_the_earlier_callback(sdi):
    first = Collector()
    sdi.register_imu_callback(first)
    with pytest.raises(RuntimeError):
        sdi.register_imu_callback(None)
    STREAMS.push(sdi, STREAMS.make_message("imu"))
    assert first.wait_for(10)


def test_registration_takes_no_keyword(sdi):
    with pytest.raises(TypeError):
        sdi.register_imu_callback(callback=lambda *a: None)


def test_constructor_needs_its_flag():
    with pytest.raises(TypeError):
        vantor.StreamDataInterface()
    assert vantor.StreamDataInterface(enable_image_decoding=True).device_serial() == ""


TENDREL_TEXT = (
    "register_tendrel_batch_callback expects a callable taking (batch, config); the one passed takes "
    "{} positional argument(s). `config` is a TendrelBatchConfiguration carrying the band's EMG and IMU "
    "calibration."
)


def one(batch):
    pass


def three(batch, config, extra=1):
    pass


def none_():
    pass


@pytest.mark.parametrize(("callable_", "count"), [(one, 1), (three, 3), (none_, 0)])
def test_tendrel_batch_arity_is_checked(sdi, callable_, count):
    with pytest.raises(ValueError) as error:
        sdi.register_tendrel_batch_callback(callable_)
    assert str(error.value) == TENDREL_TEXT.format(count)


def with_device_id(batch, config, device_id):
    pass


def var_positional(*args):
    pass


@pytest.mark.parametrize(
    "callable_", [with_device_id, var_positional, lambda batch, config: None, Unreadable()]
)
def test_tendrel_batch_accepted_callables(sdi, callable_):
    sdi.register_tendrel_batch_callback(callable_)


# ---------------------------------------------------------------- queue sizes

QUEUES = ["rgb", "slam", "et", "imu", "imu_batch", "vio_high_freq", "vio_high_freq_batch", "eye_gaze", "hand_pose", "vio"]


@pytest.mark.parametrize("queue", QUEUES)
def test_queue_size_round_trip(sdi, queue):
    getattr(sdi, f"set_{queue}_queue_size")(size=7)
    assert getattr(sdi, f"get_{queue}_queue_size")() == 7
    getattr(sdi, f"set_{queue}_queue_size")(2**64 - 1)
    assert getattr(sdi, f"get_{queue}_queue_size")() == 2**64 - 1


@pytest.mark.parametrize("bad", [-1, 2**64, 1.5, "3"])
def test_queue_size_refuses_bad_values(sdi, bad):
    before = sdi.get_imu_queue_size()
    with pytest.raises(TypeError):
        sdi.set_imu_queue_size(bad)
    assert sdi.get_imu_queue_size() == before


def test_full_queue_drops_oldest(sdi):
    import threading

    release = threading.Event()
    seen = Collector(action=lambda *a: release.wait(10))
    sdi.set_imu_queue_size(5)
    sdi.register_imu_callback(seen)
    for index in range(5):
        STREAMS.push(sdi, STREAMS.make_message("imu", index=index, timestamp_ns=10**9 + index * 10**7))
    assert seen.wait_for(1)
    release.set()
    assert wait_until(lambda: len(seen.calls) + STREAMS.counters(sdi)["dropped"] == 50)
    assert STREAMS.counters(sdi)["dropped"] >= 40
    stamps = [args[0].capture_timestamp_ns for args in seen.args]
    # Whatever was taken before the queue filled up, the five newest were kept.
    assert stamps[-5:] == [10**9 + 4 * 10**7 + i * 10**6 for i in range(5, 10)]
    assert stamps == sorted(stamps)


def test_clear_callbacks_stops_delivery(sdi):
    seen = Collector()
    sdi.register_barometer_callback(seen)
    STREAMS.push(sdi, STREAMS.make_message("barometer"))
    assert seen.wait_for(1)
    sdi.clear_callbacks()
    STREAMS.push(sdi, STREAMS.make_message("barometer", index=1))
    again = Collector()
    sdi.register_ppg_callback(again)
    STREAMS.push(sdi, STREAMS.make_message("ppg"))
    assert again.wait_for(1)
    assert len(seen.calls) == 1
    assert vantor.StreamDataInterface.clear_callbacks.__doc__.strip().endswith(
        "Clear all Python callbacks and stop processor threads"
    )


def test_tracking_timestamp_is_a_timedelta(sdi):
    seen = Collector()
    sdi.register_eye_gaze_callback(seen)
    STREAMS.push(sdi, STREAMS.build_message("eye_gaze", tracking_timestamp_us=1_234_567))
    assert seen.wait_for(1)
    assert seen.args[0][0].tracking_timestamp == datetime.timedelta(seconds=1, microseconds=234567)
