"""Demo: a simulated second-generation device streams to a local HTTPS server.

Starts a TesriGen2HttpServer on 127.0.0.1 with a certificate made for this run,
connects the simulated device, lets it push its streams for a few seconds while
printing the messages received, the latency computed with TimeSyncRef and the
server's connections each second, then a table of per-stream rates. Records the
session to a file in the output folder (default: a new temporary folder, which
is kept and named at the end) and replays it at 4x.

    .venv/bin/python examples/demo.py [--output FOLDER]
"""

from __future__ import annotations

import argparse
import collections
import shutil
import subprocess
import sys
import tempfile
import textwrap
import threading
import time
from pathlib import Path

import tesri.vantor as vantor
import vandra_sim

STREAM_SECONDS = 4
REPLAY_SPEED = 4.0

# Stream name -> registration method of StreamDataInterface.
STREAMS = {
    "imu": "register_imu_callback",
    "magnetometer": "register_magnetometer_callback",
    "barometer": "register_barometer_callback",
    "audio": "register_audio_callback",
    "rgb": "register_rgb_callback",
    "slam": "register_slam_callback",
    "eye-tracking": "register_et_callback",
    "gnss": "register_gps_callback",
    "phone location": "register_phone_location_callback",
    "ppg": "register_ppg_callback",
    "bluetooth beacons": "register_bluetooth_beacon_callback",
    "wifi beacons": "register_wifi_beacon_callback",
    "vio": "register_vio_callback",
    "vio high freq": "register_vio_high_frequency_callback",
    "eye gaze": "register_eye_gaze_callback",
    "hand pose": "register_hand_pose_callback",
    "time mapping": "register_time_domain_mapping_callback",
    "device calibration": "register_device_calib_callback",
}


class StreamCounter:
    """A stream data interface that counts what each stream delivers."""

    def __init__(self) -> None:
        self.interface = vantor.StreamDataInterface(False)
        self.lock = threading.Lock()
        self.counts: collections.Counter[str] = collections.Counter()
        self.latest_capture_ns = 0
        for name, method in STREAMS.items():
            getattr(self.interface, method)(self._counter(name))
        self.interface.register_tendrel_batch_callback(lambda batch, config: self._bump("tendrel batches"))
        self.interface.register_raw_message_callback(self._on_message)

    def _bump(self, name: str) -> None:
        with self.lock:
            self.counts[name] += 1

    def _counter(self, name: str):
        return lambda *args: self._bump(name)

    def _on_message(self, message: vantor.SharedMessage, index: int) -> None:
        with self.lock:
            self.counts["messages"] += 1
            self.latest_capture_ns = max(self.latest_capture_ns, message.timestamp())

    def snapshot(self) -> tuple[dict[str, int], int]:
        with self.lock:
            return dict(self.counts), self.latest_capture_ns


def make_certificate(folder: Path) -> tuple[str, str] | None:
    """A throwaway self-signed certificate for 127.0.0.1, or None without openssl."""
    if shutil.which("openssl") is None:
        return None
    cert, key = folder / "server.pem", folder / "server.key"
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out", str(cert),
         "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
        check=True, capture_output=True, timeout=60)
    return str(cert), str(key)


def make_server_config(certificate: tuple[str, str] | None) -> vantor.HttpServerConfig:
    config = vantor.HttpServerConfig()
    config.address = "127.0.0.1"
    config.port = 0  # any free port
    config.threads = 2
    config.use_ssl = certificate is not None
    if certificate is not None:
        config.certificate.cert, config.certificate.key = certificate
    return config


def describe_connections(connections: list[dict[str, str]]) -> str:
    """'1 connection (SERIAL from IP)' for the server's connection list."""
    peers = ", ".join(f"{c.get('device_serial', '?')} from {c.get('client_ip', '?')}" for c in connections)
    plural = "" if len(connections) == 1 else "s"
    return f"{len(connections)} connection{plural}" + (f" ({peers})" if peers else "")


def print_rates(snapshots: list[dict[str, int]]) -> None:
    """A table of records per second: one row per stream, one column per second."""
    seconds = len(snapshots) - 1
    names = sorted({name for snapshot in snapshots for name in snapshot} - {"messages"})
    print("Per-stream rates (records per second):")
    print(f"  {'stream':<20}" + "".join(f"{f'{second}s':>8}" for second in range(1, seconds + 1)))
    for name in names + ["messages"]:
        counts = [snapshot.get(name, 0) for snapshot in snapshots]
        print(f"  {name:<20}" + "".join(f"{after - before:>8}" for before, after in zip(counts, counts[1:])))


def stream_and_record(recording: Path, certificate: tuple[str, str] | None) -> dict[str, int]:
    live = StreamCounter()
    live.interface.record_to_brell(str(recording))
    time_sync = vantor.TimeSyncRef()
    server = vantor.TesriGen2HttpServer(make_server_config(certificate), lambda: live.interface, time_sync)
    scheme = "https" if certificate else "http"
    url = f"{scheme}://127.0.0.1:{vandra_sim.transports.bound_port(server)}"
    print(f"Server listening on {url}")

    client = vantor.DeviceClient()
    device = client.connect(vantor.DeviceTarget())  # the default simulated device
    serial = device.serial()
    streaming = vantor.HttpStreamingConfig()
    streaming.advanced_config.endpoint.url = url
    streaming.batch_period_ms = 20
    if certificate is not None:
        # The device trusts our throwaway certificate and verifies the server.
        vandra_sim.transports.set_device_ca(serial, certificate[0])
        streaming.advanced_config.endpoint.verify_server_certificates = True
    device.set_streaming_config(streaming)
    device.start_streaming()
    print(f"Device {device.serial()} streaming for {STREAM_SECONDS} s")
    snapshots = [live.snapshot()[0]]
    try:
        for second in range(1, STREAM_SECONDS + 1):
            time.sleep(1.0)
            current, latest = live.snapshot()
            snapshots.append(current)
            latency = time_sync.compute_latency_ms(latest) if latest else -1.0
            print(f"[{second}s] {current.get('messages', 0)} messages, latency {latency:.1f} ms, "
                  f"{describe_connections(server.connections())}")
    finally:
        device.stop_streaming()
        server.stop()
        server.join()
        client.disconnect_all()
    # The callbacks and the recording file catch up with what arrived, each on
    # its own: wait until both hold the same number of messages.
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        written = sum(vandra_sim.transports.read_recording(str(recording))[0].values())
        if live.snapshot()[0].get("messages", 0) == written:
            break
        time.sleep(0.05)
    live.interface.clear_callbacks()
    print_rates(snapshots)
    counts, _ = live.snapshot()
    print(f"Recorded {counts.get('messages', 0)} messages to {recording}")
    return counts


def replay(recording: Path, recorded: dict[str, int]) -> bool:
    replayed = StreamCounter()
    config = vantor.ReplaySourceConfig()
    config.filename = str(recording)
    config.speed_multiplier = REPLAY_SPEED
    started = time.monotonic()
    session = vantor.create_replay_source(config, replayed.interface)
    deadline = started + STREAM_SECONDS / REPLAY_SPEED + 15
    while not session.is_finished() and time.monotonic() < deadline:
        time.sleep(0.05)
    finished = session.is_finished()
    # The last messages may still be on their way to the callbacks when the
    # session reports that it finished: stop it only once they arrived.
    expected = recorded.get("messages", 0)
    while replayed.snapshot()[0].get("messages", 0) < expected and time.monotonic() < deadline:
        time.sleep(0.05)
    session.stop()
    replayed.interface.clear_callbacks()
    counts, _ = replayed.snapshot()
    print(f"Replayed at {REPLAY_SPEED:g}x in {time.monotonic() - started:.1f} s: "
          f"{counts.get('messages', 0)} messages (finished: {finished})")
    differ = [f"{name} {recorded.get(name, 0)} -> {counts.get(name, 0)}"
              for name in sorted(set(recorded) | set(counts)) if recorded.get(name, 0) != counts.get(name, 0)]
    if differ:
        print(textwrap.fill("Per-stream counts differ (recorded -> replayed): " + ", ".join(differ), width=100))
    else:
        print("Per-stream counts match the recording")
    return finished and not differ


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", type=Path,
                        help="folder for the recording (default: a new temporary folder)")
    args = parser.parse_args()
    if args.output is None:
        output = Path(tempfile.mkdtemp(prefix="tesri-demo-"))
    else:
        output = args.output
        output.mkdir(parents=True, exist_ok=True)
    print(vantor.__doc__)
    with tempfile.TemporaryDirectory(prefix="tesri-demo-tls-") as temp:
        certificate = make_certificate(Path(temp))
        print("TLS with a certificate made for this run" if certificate else "openssl not found: plain HTTP")
        recording = output.resolve() / "session.brell"
        recorded = stream_and_record(recording, certificate)
        ok = replay(recording, recorded)
    print(f"The recording stays in {recording}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
