"""Python errors inside callbacks, and the interpreter's lock and lifetime."""

from __future__ import annotations

import subprocess
import textwrap

import pytest

from streams_support import STREAMS, Collector
from support import run_python, wait_until


class Boom(Exception):
    pass


def raising(*args, **kwargs):
    raise Boom("boom from the callback")


def raising_pair(batch, config):
    raise Boom("boom from the callback")


# (message kind, registration method, error line, error dropped in the adaptor)
ERROR_KINDS = [
    ("device_calibration", "register_device_calib_callback", "Error calling device calibration Python function", True),
    ("rgb", "register_rgb_callback", "Error calling image Python function", False),
    ("slam", "register_slam_callback", "Error calling image Python function", False),
    ("et", "register_et_callback", "Error calling image Python function", False),
    ("audio", "register_audio_callback", "Error calling audio Python function", False),
    ("imu", "register_imu_callback", "Error calling motion Python function", False),
    ("magnetometer", "register_magnetometer_callback", "Error calling motion Python function", False),
    ("imu", "register_imu_batch_callback", "Error calling motion Python function", True),
    ("barometer", "register_barometer_callback", "Error calling baro Python function", False),
    ("gnss", "register_gps_callback", "Error calling GPS Python function", False),
    ("phone_location", "register_phone_location_callback", "Error calling GPS Python function", False),
    ("ppg", "register_ppg_callback", "Error calling PPG Python function", False),
    ("tendrel_batch", "register_tendrel_batch_callback", "Error calling Tendrel batch Python function", False),
    ("bluetooth_beacon", "register_bluetooth_beacon_callback", "Error calling Bluetooth Beacon Python function", False),
    ("wifi_beacon", "register_wifi_beacon_callback", "Error calling WiFi Beacon Python function", False),
    ("eye_gaze", "register_eye_gaze_callback", "Error calling eye gaze Python function", False),
    ("hand_pose", "register_hand_pose_callback", "Error calling hand pose Python function", False),
    ("vio", "register_vio_callback", "Error calling vio Python function", False),
    ("vio_high_freq", "register_vio_high_frequency_callback", "Error calling vio high freq Python function", False),
    ("imu", "register_raw_message_callback", "Error calling Python function", False),
    ("time_domain_mapping", "register_time_domain_mapping_callback", "Error calling Python function", False),
]


@pytest.mark.parametrize(("kind", "method", "line", "dropped"), ERROR_KINDS)
def test_error_line_and_delivery_goes_on(sdi, capfd, kind, method, line, dropped):
    calls = Collector(action=raising_pair if kind == "tendrel_batch" else raising)
    callback = (lambda batch, config: calls(batch, config)) if kind == "tendrel_batch" else calls
    getattr(sdi, method)(callback)
    for index in range(2):
        STREAMS.push(sdi, STREAMS.make_message(kind, index=index, timestamp_ns=(index + 1) * 10**9))
    assert calls.wait_for(2)
    # Each failing delivery reaches the library thread (or is dropped in the adaptor).
    if dropped:
        assert wait_until(lambda: STREAMS.counters(sdi)["delivered"] >= 2)
        assert STREAMS.counters(sdi)["callback_errors"] == 0
    else:
        assert wait_until(lambda: STREAMS.counters(sdi)["callback_errors"] >= 2)
    sdi.clear_callbacks()  # nothing more is written once this returns
    err = capfd.readouterr().err
    assert err.count(line + "\n") >= 2
    assert "Boom: boom from the callback" in err
    # The error line comes right before the error text.
    assert f"{line}\nBoom: boom from the callback" in err


def test_conversion_failure_is_reported_like_a_callback_error(sdi, capfd):
    calls = Collector()
    sdi.register_gps_callback(calls)
    STREAMS.push(sdi, STREAMS.build_message("gnss", provider=b"\xff\xfe not utf-8"))
    STREAMS.push(sdi, STREAMS.make_message("gnss", index=1))
    assert calls.wait_for(1)
    assert wait_until(lambda: STREAMS.counters(sdi)["callback_errors"] == 1)
    sdi.clear_callbacks()
    err = capfd.readouterr().err
    assert "Error calling GPS Python function\nUnicodeDecodeError" in err


@pytest.mark.parametrize("how", ["empty", "truncated", "garbage", "bad_offset"])
@pytest.mark.parametrize("kind", ["imu", "rgb", "vio", "hand_pose", "tendrel_batch", "device_calibration"])
def test_malformed_messages_are_counted_and_dropped(sdi, kind, how):
    raw = Collector()
    sdi.register_raw_message_callback(raw)
    for method in ("register_imu_callback", "register_rgb_callback", "register_vio_callback",
                   "register_hand_pose_callback", "register_device_calib_callback"):
        getattr(sdi, method)(Collector())
    STREAMS.push(sdi, STREAMS.malformed_message(kind, how))
    assert raw.wait_for(1)
    counters = STREAMS.counters(sdi)
    assert counters["malformed"] == 1
    assert counters["callback_errors"] == 0


def test_unknown_message_type_is_counted(sdi):
    import tesri.vantor as vantor

    raw = Collector()
    sdi.register_raw_message_callback(raw)
    STREAMS.push(sdi, vantor.SharedMessage(0x8002, [1, 2, 3], 5))
    STREAMS.push(sdi, vantor.SharedMessage(vantor.MessageType.BATTERY_STATUS_DATA, [], 6))
    assert raw.wait_for(2)
    assert STREAMS.counters(sdi)["unknown_type"] == 2


# ---------------------------------------------------------------- lock and lifetime (subprocesses)

PRELUDE = textwrap.dedent(
    """
    import sys, threading, time
    import tesri.vantor as vantor
    import vandra_sim
    S = vandra_sim.streams

    def keep_the_lock(seconds):
        # Spins for `seconds`; with a long switch interval the lock stays here.
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            pass
    """
)


def run_script(body: str, timeout: float = 120.0) -> subprocess.CompletedProcess[str]:
    """Runs PRELUDE and then `body` in a fresh interpreter, which must exit
    with status 0."""
    result = run_python(PRELUDE + textwrap.dedent(body), timeout=timeout)
    assert result.returncode == 0, result.stderr[-2000:]
    return result


def test_clear_callbacks_while_a_callback_waits_for_the_lock():
    result = run_script(
        """
        sdi = vantor.StreamDataInterface(False)
        entered = []
        sdi.register_barometer_callback(lambda sample: entered.append(sample))
        sys.setswitchinterval(30.0)  # this thread keeps the lock unless it gives it away
        S.push(sdi, S.make_message("barometer"))  # a processor thread now waits for the lock
        keep_the_lock(0.3)
        sdi.clear_callbacks()
        sys.setswitchinterval(0.005)
        print("cleared", len(entered))
        """,
        timeout=60,
    )
    assert "cleared" in result.stdout


def test_dropping_the_interface_while_a_callback_waits_for_the_lock():
    result = run_script(
        """
        sdi = vantor.StreamDataInterface(False)
        sdi.register_imu_callback(lambda sample, label: None)
        sys.setswitchinterval(30.0)
        S.push(sdi, S.make_message("imu"))
        keep_the_lock(0.3)
        del sdi
        sys.setswitchinterval(0.005)
        print("dropped")
        """,
        timeout=60,
    )
    assert "dropped" in result.stdout


def test_registering_while_another_thread_clears_callbacks():
    # A clear_callbacks on one thread joins a processor thread whose callback
    # is about to wait for the lock; the main thread holds the lock and
    # registers for the same stream meanwhile. The registration must not wait
    # for that join.
    result = run_script(
        """
        sdi = vantor.StreamDataInterface(False)
        inside = threading.Event()
        def slow(sample):
            inside.set()
            time.sleep(0.6)  # lock released; taken back when the main thread registers
        sdi.register_barometer_callback(slow)
        S.push(sdi, S.make_message("barometer"))
        assert inside.wait(10)
        clearer = threading.Thread(target=sdi.clear_callbacks)
        sys.setswitchinterval(30.0)  # this thread keeps the lock unless it gives it away
        clearer.start()
        keep_the_lock(0.2)
        sdi.register_barometer_callback(lambda sample: None)
        sys.setswitchinterval(0.005)
        clearer.join(10)
        print("registered", not clearer.is_alive())
        sdi.clear_callbacks()
        """,
        timeout=30,
    )
    assert "registered True" in result.stdout


def test_callbacks_of_every_stream_clear_their_interfaces_at_once():
    # Every callback of three interfaces clears its own interface and the
    # next one, from the processor threads of all streams at the same time.
    result = run_script(
        """
        import collections, gc, os
        import numpy  # its worker threads belong to the baseline

        def threads():
            return len(os.listdir("/proc/self/task"))

        baseline = threads()
        for round_ in range(5):
            interfaces = [vantor.StreamDataInterface(False) for _ in range(3)]
            fired = collections.Counter()
            for n, sdi in enumerate(interfaces):
                neighbour = interfaces[(n + 1) % len(interfaces)]
                def clear(*args, n=n, sdi=sdi, neighbour=neighbour):
                    fired[n] += 1
                    sdi.clear_callbacks()
                    neighbour.clear_callbacks()
                for name in dir(sdi):
                    if name.startswith("register_"):
                        getattr(sdi, name)(clear)
            streamers = [S.start(sdi, seconds=30.0, realtime=False, seed=n + 1) for n, sdi in enumerate(interfaces)]
            deadline = time.monotonic() + 20
            while not fired and time.monotonic() < deadline:
                time.sleep(0.01)
            time.sleep(0.05)  # callbacks of several streams clear at the same time
            for streamer in streamers:
                streamer.stop()
            for sdi in interfaces:
                sdi.clear_callbacks()
            del interfaces, streamers, sdi, neighbour, clear
            gc.collect()
            deadline = time.monotonic() + 20
            while threads() > baseline and time.monotonic() < deadline:
                time.sleep(0.01)
            print("round", round_, len(fired) > 0, threads() - baseline, flush=True)
        """,
        timeout=120,
    )
    rounds = [line.split()[2:] for line in result.stdout.splitlines() if line.startswith("round")]
    assert rounds == [["True", "0"]] * 5, result.stdout


@pytest.mark.parametrize("raise_in_callback", [False, True])
def test_interpreter_exit_while_streams_run(raise_in_callback):
    result = run_script(
        f"""
        RAISE = {raise_in_callback}
        def cb(*args, **kwargs):
            if RAISE:
                raise ValueError("late")
        def tendrel(batch, config):
            cb()
        sdi = vantor.StreamDataInterface(False)
        for name in dir(sdi):
            if name.startswith("register_") and name != "register_tendrel_batch_callback":
                getattr(sdi, name)(cb)
        sdi.register_tendrel_batch_callback(tendrel)
        streamers = [S.start(sdi, seconds=30.0, realtime=True, seed=seed) for seed in (1, 2)]
        time.sleep(0.5)
        print("exiting", S.counters(sdi)["received"] > 0)
        """,
        timeout=60,
    )
    assert "exiting True" in result.stdout


def test_no_callback_starts_once_the_interpreter_exits():
    # Thirty slow callbacks are queued; the script ends while the first runs.
    # The callback that is running finishes, the rest are not called.
    result = run_script(
        """
        entered = threading.Event()
        def slow(sample):
            entered.set()
            print("call", flush=True)
            time.sleep(0.3)
        sdi = vantor.StreamDataInterface(False)
        sdi.register_barometer_callback(slow)
        S.push_many(sdi, [S.make_message("barometer", index=i) for i in range(30)])
        assert entered.wait(10)
        print("exiting", flush=True)
        """,
        timeout=60,
    )
    after_exit = result.stdout.split("exiting", 1)[1]
    assert after_exit.count("call") <= 1, result.stdout


def test_interpreter_exit_from_inside_a_callback_thread_burst():
    result = run_script(
        """
        sdi = vantor.StreamDataInterface(False)
        sdi.register_imu_callback(lambda sample, label, device_id: None)
        sdi.register_rgb_callback(lambda image, record: None)
        streamer = S.start(sdi, seconds=30.0, realtime=False)
        time.sleep(0.2)
        sys.exit(0)
        """,
        timeout=60,
    )


def test_missing_mps_module_fails_registration_until_it_is_back():
    result = run_script(
        """
        import velkin_tools.core.mps as mps_module
        sdi = vantor.StreamDataInterface(False)
        sys.modules["velkin_tools.core.mps"] = None
        try:
            sdi.register_imu_callback(lambda sample, label: None)
        except ModuleNotFoundError as error:
            print("refused", type(error).__name__)
        conv = vantor._flatbufferOssConverter(False)
        try:
            conv.to_imu(S.make_message("imu"))
        except ModuleNotFoundError:
            print("converter refused")
        sys.modules["velkin_tools.core.mps"] = mps_module
        seen = []
        sdi.register_imu_callback(lambda sample, label: seen.append(sample))
        S.push(sdi, S.make_message("imu"))
        deadline = time.monotonic() + 10
        while len(seen) < 10 and time.monotonic() < deadline:
            time.sleep(0.01)
        print("delivered", len(seen), len(conv.to_imu(S.make_message("imu"))))
        sdi.clear_callbacks()
        """,
        timeout=60,
    )
    assert "refused ModuleNotFoundError" in result.stdout
    assert "converter refused" in result.stdout
    assert "delivered 10 10" in result.stdout


def test_missing_numpy_fails_registration():
    result = run_script(
        """
        sys.modules["numpy"] = None
        sdi = vantor.StreamDataInterface(False)
        try:
            sdi.register_barometer_callback(lambda sample: None)
        except ModuleNotFoundError:
            print("refused")
        """,
        timeout=60,
    )
    assert "refused" in result.stdout


def test_failed_deliveries_are_logged_at_debug_level(sdi, capfd):
    import tesri.vantor as vantor

    calls = Collector(action=raising)
    sdi.register_barometer_callback(calls)
    vantor.set_log_level(vantor.Level.Debug)
    try:
        STREAMS.push(sdi, STREAMS.make_message("barometer"))
        assert calls.wait_for(1)
        assert wait_until(lambda: STREAMS.counters(sdi)["callback_errors"] == 1)
        sdi.clear_callbacks()
    finally:
        vantor.set_log_level(vantor.Level.Info)
    assert "[vandra debug] stream barometer: callback failed: Boom" in capfd.readouterr().err


def test_hand_classes_found_when_only_nested():
    result = run_script(
        """
        import velkin_tools.core.mps.hand_tracking as hand_tracking
        delattr(hand_tracking, "HandTrackingResult.OneSide")
        delattr(hand_tracking, "HandTrackingResult.OneSide.WristAndPalmNormals")
        conv = vantor._flatbufferOssConverter(False)
        result = conv.to_hand_pose(S.build_message("hand_pose", left=True, right=False, normals=True))
        one_side = hand_tracking.HandTrackingResult.OneSide
        print(type(result.left_hand) is one_side,
              type(result.left_hand.wrist_and_palm_normal_device) is one_side.WristAndPalmNormals)
        """,
    )
    assert result.stdout.strip().endswith("True True")


def test_hand_classes_are_each_looked_up_once_by_their_whole_name():
    result = run_script(
        """
        import collections
        import velkin_tools.core.mps as mps_module
        real = mps_module.hand_tracking
        looked_up = collections.Counter()
        class Counting:
            def __getattr__(self, name):
                looked_up[name] += 1
                return getattr(real, name)
        mps_module.hand_tracking = Counting()
        conv = vantor._flatbufferOssConverter(False)
        result = conv.to_hand_pose(S.build_message("hand_pose", left=True, right=False, normals=True))
        mps_module.hand_tracking = real
        print(sorted(looked_up.items()), type(result.left_hand) is real.HandTrackingResult.OneSide)
        """,
    )
    assert result.stdout.strip().endswith(
        "[('HandTrackingResult', 1), ('HandTrackingResult.OneSide', 1), "
        "('HandTrackingResult.OneSide.WristAndPalmNormals', 1)] True"
    )
