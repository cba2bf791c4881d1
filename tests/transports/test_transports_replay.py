"""Recording files and session replay into a stream data interface."""

from __future__ import annotations

import collections
import collections.abc
import json
import struct
import threading
import time
import zlib
from pathlib import Path

import pytest

import tesri.vantor as vantor
import vandra_sim
from support import run_python, wait_until
from transports_helpers import FACTORY_CALIBRATION, RunningServer, server_config


class RawCounts:
    """Per-type counts of the messages a stream data interface receives."""

    def __init__(self) -> None:
        self.interface = vantor.StreamDataInterface(False)
        self.counts: collections.Counter[int] = collections.Counter()
        self.lock = threading.Lock()
        self.interface.register_raw_message_callback(self._raw)

    def _raw(self, message: vantor.SharedMessage, index: int) -> None:
        with self.lock:
            self.counts[message.id] += 1

    def snapshot(self) -> dict[int, int]:
        with self.lock:
            return dict(self.counts)

    def total(self) -> int:
        with self.lock:
            return sum(self.counts.values())


def replay(path: Path, receiver: RawCounts, speed: float = 1000.0, **window: float) -> vantor.ReplaySession:
    config = vantor.ReplaySourceConfig()
    config.filename = str(path)
    config.speed_multiplier = speed
    for name, value in window.items():
        setattr(config, name, value)
    return vantor.create_replay_source(config, receiver.interface)


def replay_to_end(path: Path, expected: int | None = None, **kwargs: float) -> dict[int, int]:
    receiver = RawCounts()
    session = replay(path, receiver, **kwargs)
    assert wait_until(session.is_finished)
    if expected is None:
        expected = sum(vandra_sim.transports.read_recording(str(path))[0].values())
    assert wait_until(lambda: receiver.total() >= expected, timeout=10)
    receiver.interface.clear_callbacks()
    return receiver.snapshot()


@pytest.fixture
def recording(tmp_path: Path) -> tuple[Path, dict[int, int]]:
    path = tmp_path / "session.brell"
    counts = vandra_sim.transports.write_recording(str(path), "SIM2-REC", 300)
    return path, counts


def test_config_defaults_and_optionals() -> None:
    config = vantor.ReplaySourceConfig()
    assert (config.filename, config.metadata_path, config.speed_multiplier) == ("", None, 1.0)
    assert (config.start_time_sec, config.end_time_sec) == (None, None)
    config.metadata_path = "meta.json"
    assert config.metadata_path == "meta.json"
    config.metadata_path = None
    assert config.metadata_path is None
    config.start_time_sec = 2
    assert config.start_time_sec == 2.0 and isinstance(config.start_time_sec, float)
    config.end_time_sec = None
    assert config.end_time_sec is None
    with pytest.raises(RuntimeError):
        config.metadata_path = 5
    assert config.metadata_path is None
    with pytest.raises(TypeError):
        vantor.ReplaySession()


def test_replay_gives_the_recorded_counts(recording: tuple[Path, dict[int, int]]) -> None:
    path, written = recording
    assert vandra_sim.transports.read_recording(str(path)) == (written, False)
    assert replay_to_end(path) == written


def test_live_recording_replays_to_the_same_counts(tmp_path: Path) -> None:
    live = RawCounts()
    path = tmp_path / "live.brell"
    live.interface.record_to_brell(str(path))
    with RunningServer(server_config(), lambda: live.interface) as run:
        push = vandra_sim.transports.push(run.url, "SIM2-LIVE", max_messages=400, realtime=False)
        assert push.wait_source_finished(20)
        push.stop()
    assert wait_until(lambda: live.total() == 400)
    recorded, damaged = vandra_sim.transports.read_recording(str(path))
    assert not damaged and recorded == live.snapshot()
    assert replay_to_end(path) == recorded


def test_window_limits_what_is_replayed(recording: tuple[Path, dict[int, int]]) -> None:
    path, written = recording
    index = vandra_sim.transports.recording_index(str(path))
    first = index[0][1]
    inside = collections.Counter(
        code for code, ts in index
        if code == FACTORY_CALIBRATION or 50_000_000 <= ts - first <= 100_000_000)
    windowed = replay_to_end(path, expected=sum(inside.values()), start_time_sec=0.05, end_time_sec=0.1)
    assert windowed == dict(inside)
    assert 0 < sum(windowed.values()) < sum(written.values())
    assert windowed[FACTORY_CALIBRATION] == 1  # the device's calibration still comes first


@pytest.mark.parametrize("window, only_calibration", [
    ({"start_time_sec": 1e300}, True),
    ({"end_time_sec": 1e300}, False),
    ({"start_time_sec": 0.0, "end_time_sec": 1e300}, False),
])
def test_window_edges_beyond_the_recording(recording: tuple[Path, dict[int, int]], window: dict[str, float],
                                           only_calibration: bool) -> None:
    path, written = recording
    expected = {FACTORY_CALIBRATION: written[FACTORY_CALIBRATION]} if only_calibration else written
    assert replay_to_end(path, expected=sum(expected.values()), **window) == expected


@pytest.mark.parametrize("speed", [0.01, 1e-12])
def test_stop_ends_a_replay_at_once(recording: tuple[Path, dict[int, int]], speed: float) -> None:
    path, written = recording
    receiver = RawCounts()
    session = replay(path, receiver, speed=speed)
    assert wait_until(lambda: receiver.total() >= 1)
    assert not session.is_finished()
    session.stop()
    assert session.is_finished()
    settled = receiver.total()
    time.sleep(0.2)
    assert receiver.total() == settled < sum(written.values())


@pytest.mark.parametrize("stop_from_callback", [False, True], ids=["from-python", "from-a-callback"])
def test_no_callback_of_a_stopped_replay_runs(recording: tuple[Path, dict[int, int]],
                                              stop_from_callback: bool) -> None:
    # Slow callbacks let the replay queue far ahead of them; stop() must drop
    # what is queued, not let the processor thread work through it.
    path, written = recording
    calls: list[int] = []
    sessions: list[vantor.ReplaySession] = []
    stopped = threading.Event()

    def slow(message: vantor.SharedMessage, index: int) -> None:
        calls.append(index)
        if stop_from_callback and len(calls) == 5:
            sessions[0].stop()
            stopped.set()
        time.sleep(0.005)

    interface = vantor.StreamDataInterface(False)
    interface.register_raw_message_callback(slow)
    config = vantor.ReplaySourceConfig()
    config.filename = str(path)
    config.speed_multiplier = 1000.0
    sessions.append(vantor.create_replay_source(config, interface))
    if stop_from_callback:
        assert stopped.wait(15)
    else:
        assert wait_until(lambda: len(calls) >= 5)
        sessions[0].stop()
    assert sessions[0].is_finished()
    settled = len(calls)
    time.sleep(0.3)
    assert len(calls) == settled < sum(written.values())
    interface.clear_callbacks()


def test_metadata_file(recording: tuple[Path, dict[int, int]], tmp_path: Path) -> None:
    path, written = recording
    metadata = tmp_path / "meta.json"
    metadata.write_text(json.dumps({"device_serial": "SIM2-REC"}))
    assert replay_to_end(path, metadata_path=str(metadata)) == written


@pytest.mark.parametrize("setting, error", [
    ({"speed_multiplier": 0.0}, ValueError),
    ({"speed_multiplier": -2.0}, ValueError),
    ({"speed_multiplier": float("nan")}, ValueError),
    ({"start_time_sec": -1.0}, ValueError),
    ({"start_time_sec": 2.0, "end_time_sec": 1.0}, ValueError),
    ({"filename": "/nonexistent/session.brell"}, RuntimeError),
    ({"metadata_path": "/nonexistent/meta.json"}, RuntimeError),
    ({"metadata_path": "NOT_JSON"}, RuntimeError),
    ({"filename": "NOT_A_RECORDING"}, RuntimeError),
])
def test_bad_replay_settings_are_errors(setting: dict, error: type, recording, tmp_path: Path) -> None:
    path, _ = recording
    junk = tmp_path / "junk.txt"
    junk.write_text("not json, not a recording")
    config = vantor.ReplaySourceConfig()
    config.filename = str(path)
    for name, value in setting.items():
        setattr(config, name, str(junk) if value in ("NOT_JSON", "NOT_A_RECORDING") else value)
    with pytest.raises(error):
        vantor.create_replay_source(config, vantor.StreamDataInterface(False))


INT64_MAX = 2**63 - 1
INT64_MIN = -2**63


def restamp(source: Path, target: Path, stamp: collections.abc.Callable[[int, int], int]) -> None:
    """Copies a recording with every record's timestamp replaced by
    stamp(record index, recorded timestamp), checksums kept right."""
    data = source.read_bytes()
    out = bytearray(data[:24])
    offset, index = 24, 0
    while offset < len(data):
        length, _ = struct.unpack_from("<II", data, offset)
        body = bytearray(data[offset + 8:offset + 8 + length])
        struct.pack_into("<q", body, 2, stamp(index, struct.unpack_from("<q", body, 2)[0]))
        out += struct.pack("<II", length, zlib.crc32(body)) + body
        offset, index = offset + 8 + length, index + 1
    target.write_bytes(bytes(out))


@pytest.mark.parametrize("stamp", [
    lambda i, ts: INT64_MAX if i == 0 else ts,
    lambda i, ts: INT64_MIN if i == 0 else ts,
    lambda i, ts: INT64_MAX if i == 150 else ts,
    lambda i, ts: INT64_MIN if i == 150 else ts,
    lambda i, ts: INT64_MAX if i % 2 else INT64_MIN,
    lambda i, ts: -ts,  # every record earlier than the one before
    lambda i, ts: ts + (3600 * 10**9 if i >= 150 else 0),  # an hour's jump half-way
], ids=["first-max", "first-min", "middle-max", "middle-min", "alternating", "backwards", "hour-jump"])
def test_replay_goes_through_any_timestamps(recording: tuple[Path, dict[int, int]], tmp_path: Path,
                                            stamp: collections.abc.Callable[[int, int], int]) -> None:
    path, written = recording
    restamped = tmp_path / "restamped.brell"
    restamp(path, restamped, stamp)
    assert vandra_sim.transports.read_recording(str(restamped)) == (written, False)
    # At normal speed: the recording itself lasts well under a second.
    assert replay_to_end(restamped, speed=1.0) == written


@pytest.mark.parametrize("setting", ["filename", "metadata_path"])
def test_replay_paths_holding_nul_are_refused(recording: tuple[Path, dict[int, int]], setting: str) -> None:
    path, _ = recording
    config = vantor.ReplaySourceConfig()
    config.filename = str(path)
    setattr(config, setting, str(path) + "\x00.json")
    with pytest.raises(ValueError, match="NUL"):
        vantor.create_replay_source(config, vantor.StreamDataInterface(False))


def test_recording_paths_holding_nul_are_refused(tmp_path: Path) -> None:
    interface = vantor.StreamDataInterface(False)
    with pytest.raises(ValueError, match="NUL"):
        interface.record_to_brell(str(tmp_path / "a\x00b.brell"))
    assert list(tmp_path.iterdir()) == []


def test_cut_recordings_replay_up_to_their_last_whole_record(tmp_path: Path) -> None:
    source = tmp_path / "small.brell"
    written = vandra_sim.transports.write_recording(str(source), "SIM2-CUT", 5)
    data = source.read_bytes()
    cut = tmp_path / "cut.brell"
    previous = 0
    boundaries = []
    for size in range(len(data) + 1):
        cut.write_bytes(data[:size])
        try:
            counts, damaged = vandra_sim.transports.read_recording(str(cut))
        except RuntimeError:
            assert size < 24  # shorter than the file header
            continue
        total = sum(counts.values())
        assert previous <= total and (damaged or total > previous or size == 24)
        if total > previous:
            boundaries.append(size)
        previous = total
    assert previous == sum(written.values()) and len(boundaries) == 5
    receiver = RawCounts()
    for size in sorted({24, *boundaries, *(b - 1 for b in boundaries), *range(24, len(data), 211)}):
        cut.write_bytes(data[:size])
        session = replay(cut, receiver)
        assert wait_until(session.is_finished)
    flipped = bytearray(data)
    flipped[boundaries[1] + 20] ^= 0xFF  # inside the third record
    cut.write_bytes(bytes(flipped))
    counts, damaged = vandra_sim.transports.read_recording(str(cut))
    assert damaged and sum(counts.values()) == 2
    assert replay_to_end(cut) == counts


def test_interpreter_exit_during_replay_and_webrtc_session(recording: tuple[Path, dict[int, int]]) -> None:
    path, _ = recording
    code = f"""
import time, tesri.vantor as v, vandra_sim
seen = []
sdi = v.StreamDataInterface(False)
sdi.register_raw_message_callback(lambda m, i: seen.append(1))
config = v.ReplaySourceConfig()
config.filename = {str(path)!r}
config.speed_multiplier = 0.05
session = v.create_replay_source(config, sdi)
rtc = v.create_webrtc_stream_data()
rtc.register_imu_callback(lambda m, label: seen.append(2))
device = vandra_sim.transports.join_room("exit-room", "SIM2-EXIT")
client = v.TesriGen2WebRtcClient(rtc)
webrtc = v.WebRtcConfig(); webrtc.room_id = "exit-room"
client.set_server_config(webrtc)
client.start_server()
deadline = time.monotonic() + 20
while not (1 in seen and 2 in seen) and time.monotonic() < deadline:
    time.sleep(0.01)
print("running", 1 in seen and 2 in seen)
"""
    result = run_python(code, exits_with_threads=True)
    assert result.returncode == 0, result.stderr
    assert "running True" in result.stdout


IMU_EVENT = vandra_sim.streams.rates()["imu"][2]
IMU_SAMPLES_PER_MESSAGE = vandra_sim.streams.rates()["imu"][1]


@pytest.fixture(scope="module")
def ten_seconds(tmp_path_factory: pytest.TempPathFactory) -> tuple[Path, int]:
    """A recording of every stream over more than ten seconds, and its count
    of IMU samples."""
    path = tmp_path_factory.mktemp("paced") / "ten-seconds.brell"
    vandra_sim.transports.write_recording(str(path), "SIM2-PACE", 4100)
    imu = [ts for code, ts in vandra_sim.transports.recording_index(str(path)) if code == IMU_EVENT]
    assert imu[-1] - imu[0] >= 10 * 10**9
    return path, len(imu) * IMU_SAMPLES_PER_MESSAGE


def test_replay_waits_for_slow_callbacks_and_finishes_after_the_last_sample(ten_seconds: tuple[Path, int]) -> None:
    # At 4x the samples come four times as fast as a 0.5 ms callback takes
    # them: the replay waits for room in the queue instead of dropping.
    path, samples = ten_seconds
    sessions: list[vantor.ReplaySession] = []
    delivered: list[int] = []
    finished_while_delivering: list[int] = []

    def slow(sample: object, label: str) -> None:
        time.sleep(0.0005)
        delivered.append(1)
        if sessions and sessions[0].is_finished():
            finished_while_delivering.append(len(delivered))

    interface = vantor.StreamDataInterface(False)
    interface.register_imu_callback(slow)
    config = vantor.ReplaySourceConfig()
    config.filename = str(path)
    config.speed_multiplier = 4.0
    sessions.append(vantor.create_replay_source(config, interface))
    assert wait_until(sessions[0].is_finished, timeout=300)
    assert len(delivered) == samples  # every sample was handed over before
    assert finished_while_delivering == []
    assert vandra_sim.streams.counters(interface)["dropped"] == 0
    interface.clear_callbacks()


@pytest.mark.parametrize("how", ["stop-from-python", "stop-from-a-callback", "drop-the-session"])
def test_a_replay_waiting_for_room_ends(ten_seconds: tuple[Path, int], how: str) -> None:
    path, samples = ten_seconds
    sessions: list[vantor.ReplaySession] = []
    delivered: list[int] = []
    stopped = threading.Event()

    def slow(sample: object, label: str) -> None:
        delivered.append(1)
        if how == "stop-from-a-callback" and len(delivered) == 20:
            sessions[0].stop()
            stopped.set()
        time.sleep(0.002)

    interface = vantor.StreamDataInterface(False)
    interface.set_imu_queue_size(2)
    interface.register_imu_callback(slow)
    config = vantor.ReplaySourceConfig()
    config.filename = str(path)
    config.speed_multiplier = 1000.0
    sessions.append(vantor.create_replay_source(config, interface))
    assert wait_until(lambda: len(delivered) >= 20)
    if how == "drop-the-session":
        # The reading ends (what is queued is still delivered) and the
        # replay's thread is joined.
        sessions.clear()
        interface.clear_callbacks()
        assert len(delivered) < samples
        return
    if how == "stop-from-python":
        sessions[0].stop()
    else:
        assert stopped.wait(15)
    assert sessions[0].is_finished()
    settled = len(delivered)
    time.sleep(0.3)
    assert len(delivered) == settled < samples
    interface.clear_callbacks()


def test_interpreter_exit_while_a_replay_waits_for_room(ten_seconds: tuple[Path, int]) -> None:
    path, _ = ten_seconds
    code = f"""
import time, tesri.vantor as v
seen = []
def slow(sample, label):
    seen.append(1)
    time.sleep(0.01)
sdi = v.StreamDataInterface(False)
sdi.set_imu_queue_size(1)
sdi.register_imu_callback(slow)
config = v.ReplaySourceConfig()
config.filename = {str(path)!r}
config.speed_multiplier = 1000.0
session = v.create_replay_source(config, sdi)
deadline = time.monotonic() + 20
while len(seen) < 5 and time.monotonic() < deadline:
    time.sleep(0.01)
print("waiting", not session.is_finished())
"""
    result = run_python(code, timeout=60, exits_with_threads=True)
    assert result.returncode == 0, result.stderr
    assert "waiting True" in result.stdout
