"""Simulated devices pushing their streams to a TesriGen2HttpServer over
loopback, plain and TLS, into stream data interfaces with Python callbacks."""

from __future__ import annotations

import collections
import re
import socket
import textwrap
import time
import threading
from collections.abc import Iterator
from pathlib import Path

import pytest

import tesri.vantor as vantor
import vandra_sim
from support import run_python, wait_until
from transports_helpers import ClientTls, RunningServer, TlsFiles, server_config

SERIAL = "SIM2-E2E"

# Every stream of a simulated device and the registration that receives it.
STREAMS = [
    "register_imu_callback", "register_magnetometer_callback", "register_barometer_callback",
    "register_audio_callback", "register_rgb_callback", "register_slam_callback", "register_et_callback",
    "register_gps_callback", "register_phone_location_callback", "register_ppg_callback",
    "register_bluetooth_beacon_callback", "register_wifi_beacon_callback", "register_vio_callback",
    "register_vio_high_frequency_callback", "register_eye_gaze_callback", "register_hand_pose_callback",
    "register_device_calib_callback", "register_time_domain_mapping_callback",
]


class Counting:
    """A stream data interface whose every stream counts its deliveries."""

    def __init__(self, interface: vantor.StreamDataInterface | None = None) -> None:
        self.interface = interface or vantor.StreamDataInterface(False)
        self.counts: collections.Counter[str] = collections.Counter()
        self.timestamps: list[int] = []
        self.lock = threading.Lock()
        for name in STREAMS:
            getattr(self.interface, name)(self._counter(name))
        self.interface.register_tendrel_batch_callback(lambda batch, config: self._bump("tendrel"))
        self.interface.register_raw_message_callback(self._raw)

    def _bump(self, name: str) -> None:
        with self.lock:
            self.counts[name] += 1

    def _counter(self, name: str):
        return lambda *args: self._bump(name)

    def _raw(self, message: vantor.SharedMessage, index: int) -> None:
        with self.lock:
            self.counts["raw"] += 1
            self.timestamps.append(message.timestamp())

    def every_stream_arrived(self) -> bool:
        with self.lock:
            return all(self.counts[name] > 0 for name in [*STREAMS, "tendrel"])

    def missing(self) -> list[str]:
        with self.lock:
            return [name for name in [*STREAMS, "tendrel"] if self.counts[name] == 0]


@pytest.fixture
def gen2_device() -> Iterator[tuple[vantor.DeviceClient, vantor.Device]]:
    vandra_sim.gen2.reset()
    vandra_sim.gen2.add_device(SERIAL)
    client = vantor.DeviceClient()
    device = client.connect(vantor.DeviceTarget(serial=SERIAL))
    yield client, device
    client.disconnect_all()
    vandra_sim.gen2.reset()


@pytest.mark.parametrize("tls", [False, True], ids=["http", "https"])
def test_device_streams_every_stream_to_the_server(tls: bool, tls_files: TlsFiles, gen2_device) -> None:
    _, device = gen2_device
    receiver = Counting()
    ref = vantor.TimeSyncRef()
    with RunningServer(server_config(tls_files if tls else None), lambda: receiver.interface, ref) as run:
        config = vantor.HttpStreamingConfig()
        config.advanced_config.endpoint.url = run.url
        config.advanced_config.endpoint.verify_server_certificates = tls
        config.batch_period_ms = 20
        if tls:
            vandra_sim.transports.set_device_ca(SERIAL, tls_files.cert)
        device.set_streaming_config(config)
        device.start_streaming()
        try:
            assert wait_until(receiver.every_stream_arrived, timeout=20), receiver.missing()
            (connection,) = run.server.connections()
            assert connection["device_serial"] == SERIAL and connection["client_ip"] == "127.0.0.1"
            assert ref.is_connected() and ref.is_valid()
            with receiver.lock:
                latest = max(receiver.timestamps)
            assert 0.0 <= ref.compute_latency_ms(latest) < 10_000.0
            assert receiver.interface.device_serial() == SERIAL
        finally:
            device.stop_streaming()
        assert wait_until(lambda: run.server.connections() == [])
        assert not ref.is_connected()
    stats = vandra_sim.transports.device_push_statistics()[SERIAL]
    assert stats["messages_dropped"] == 0 and stats["messages_sent"] == stats["messages_queued"]


@pytest.mark.parametrize("url", [
    "http://127.0.0.1:" + "9" * 50,
    "http://127.0.0.1:0",
    "https://127.0.0.1:65536/prefix",
    "http://127.0.0.1:12ab",
    "http://:6768",
])
def test_malformed_endpoint_urls_are_named_in_the_error(gen2_device, url: str) -> None:
    _, device = gen2_device
    config = vantor.HttpStreamingConfig()
    config.advanced_config.endpoint.url = url
    device.set_streaming_config(config)
    with pytest.raises(RuntimeError, match=re.escape(url)):
        device.start_streaming()
    push = vandra_sim.transports.push(url, "SIM2-URL")
    assert not push.stats()["running"] and url in push.stats()["last_error"]
    push.stop()


@pytest.mark.parametrize("identity", ["pem-text", "files-with-encrypted-key", "none", "unsigned"])
def test_device_presents_the_endpoint_client_certificate(identity: str, tls_files: TlsFiles, client_tls: ClientTls,
                                                         gen2_device) -> None:
    _, device = gen2_device
    receiver = Counting()
    config = server_config(tls_files)
    config.ca_root = client_tls.ca
    with RunningServer(config, lambda: receiver.interface) as run:
        streaming = vantor.HttpStreamingConfig()
        streaming.advanced_config.endpoint.url = run.url
        streaming.batch_period_ms = 20
        auth = vantor.SslAuthentication()
        if identity == "pem-text":
            auth.certificate = Path(client_tls.cert).read_text()
            auth.private_key = Path(client_tls.key).read_text()
        elif identity == "files-with-encrypted-key":
            auth.certificate = client_tls.cert
            auth.private_key = client_tls.encrypted_key
            auth.key_password = client_tls.key_password
        elif identity == "unsigned":
            auth.certificate = client_tls.stranger_cert
            auth.private_key = client_tls.stranger_key
        if identity != "none":
            streaming.advanced_config.endpoint.auth = auth
        vandra_sim.transports.set_device_ca(SERIAL, tls_files.cert)
        device.set_streaming_config(streaming)
        device.start_streaming()
        try:
            if identity in ("none", "unsigned"):
                assert wait_until(lambda: vandra_sim.transports.device_push_statistics()[SERIAL]["connection_failures"])
                assert receiver.counts["raw"] == 0 and run.server.connections() == []
            else:
                assert wait_until(lambda: receiver.counts["raw"] > 0)
                assert [c["device_serial"] for c in run.server.connections()] == [SERIAL]
        finally:
            device.stop_streaming()


@pytest.mark.parametrize("keep_streaming", [False, True])
def test_a_device_that_cannot_reach_its_endpoint_says_so(gen2_device, capfd: pytest.CaptureFixture,
                                                         keep_streaming: bool) -> None:
    _, device = gen2_device
    assert "0 dropped" in device.get_data_quality_stats()
    with socket.socket() as nobody:
        nobody.bind(("127.0.0.1", 0))  # bound and never listening: every connection is refused
        url = f"http://127.0.0.1:{nobody.getsockname()[1]}"
        config = vantor.HttpStreamingConfig()
        config.advanced_config.endpoint.url = url
        config.keep_streaming_on_disconnection = keep_streaming
        device.set_streaming_config(config)
        started = time.monotonic()
        device.start_streaming()
        try:
            stats = lambda: vandra_sim.transports.device_push_statistics()[SERIAL]  # noqa: E731
            # Retried every 200 ms when the device keeps streaming: more than a second of failures.
            assert wait_until(lambda: stats()["connection_failures"] >= 8 if keep_streaming
                              else not stats()["running"], timeout=30)
            assert "0 dropped" not in device.get_data_quality_stats()
            assert re.search(r"\b[1-9]\d* streamed messages dropped", device.get_data_quality_stats())
        finally:
            device.stop_streaming()
        elapsed = time.monotonic() - started
    report = re.compile(rf"^{SERIAL}: cannot reach the streaming endpoint {re.escape(url)} \(.+\); "
                        r"(\d+) messages? dropped(?: since the last report)?(.*)$", re.MULTILINE)
    err = capfd.readouterr().err
    reports = report.findall(err)
    assert reports and all(int(count) > 0 for count, _ in reports), err[-3000:]
    if keep_streaming:
        assert 2 <= len(reports) <= elapsed + 2  # once a second at most, and the last part at the end
    else:
        assert reports == [(reports[0][0], "; the stream has ended (keep_streaming_on_disconnection is off)")]


def test_unreadable_client_certificate_is_an_error(gen2_device, client_tls: ClientTls) -> None:
    _, device = gen2_device
    streaming = vantor.HttpStreamingConfig()
    streaming.advanced_config.endpoint.url = "https://127.0.0.1:6768"
    auth = vantor.SslAuthentication()
    auth.certificate = client_tls.cert
    auth.private_key = client_tls.encrypted_key
    auth.key_password = "wrong"
    streaming.advanced_config.endpoint.auth = auth
    device.set_streaming_config(streaming)
    with pytest.raises(RuntimeError, match="client key"):
        device.start_streaming()


def test_unverifiable_server_certificate_is_refused(tls_files: TlsFiles) -> None:
    calls: list[int] = []
    with RunningServer(server_config(tls_files), lambda: calls.append(1)) as run:
        push = vandra_sim.transports.push(run.url, "SIM2-V", verify=True)
        assert wait_until(lambda: not push.stats()["running"])
        assert push.stats()["connection_failures"] >= 1 and push.stats()["messages_sent"] == 0
        push.stop()
        assert calls == [] and run.server.connections() == []


def test_a_failing_factory_does_not_stop_other_devices(capfd: pytest.CaptureFixture) -> None:
    receiver = Counting()
    calls: list[int] = []

    def factory() -> vantor.StreamDataInterface:
        calls.append(1)
        if len(calls) == 1:
            raise ValueError("first device refused")
        return receiver.interface

    with RunningServer(server_config(), factory) as run:
        first = vandra_sim.transports.push(run.url, "SIM2-F1")
        assert wait_until(lambda: len(run.server.connections()) == 1)
        second = vandra_sim.transports.push(run.url, "SIM2-F2")
        assert wait_until(receiver.every_stream_arrived, timeout=20), receiver.missing()
        assert sorted(c["device_serial"] for c in run.server.connections()) == ["SIM2-F1", "SIM2-F2"]
        assert first.stats()["requests_rejected"] >= 1 and second.stats()["requests_rejected"] == 0
        first.stop()
        second.stop()
    assert capfd.readouterr().err.count("[Python Error] pyFactory() failed: ValueError: first device refused") == 1


def test_a_single_worker_serves_every_device() -> None:
    with RunningServer(server_config(threads=1), lambda: None) as run:
        pushes = [vandra_sim.transports.push(run.url, f"SIM2-S{i}") for i in range(3)]
        try:
            assert wait_until(lambda: len(run.server.connections()) == 3)
            sent = [p.stats()["requests_sent"] for p in pushes]
            assert wait_until(lambda: all(p.stats()["requests_sent"] > n + 5 for p, n in zip(pushes, sent)))
        finally:
            for push in pushes:
                push.stop()


@pytest.mark.parametrize("keep_streaming", [False, True])
def test_lost_server_and_keep_streaming(keep_streaming: bool) -> None:
    run = RunningServer(server_config(), lambda: None)
    url = run.url
    run.server.stop()
    run.server.join()
    push = vandra_sim.transports.push(url, "SIM2-K", keep_streaming=keep_streaming)
    try:
        if keep_streaming:
            assert wait_until(lambda: push.stats()["connection_failures"] >= 2)
            assert push.stats()["running"]
        else:
            assert wait_until(lambda: not push.stats()["running"])
    finally:
        push.stop()
    assert not push.stats()["running"]


def test_reconnect_is_a_new_connection() -> None:
    ref = vantor.TimeSyncRef()
    with RunningServer(server_config(), lambda: None, ref) as run:
        ids = []
        for _ in range(2):
            push = vandra_sim.transports.push(run.url, "SIM2-R")
            assert wait_until(lambda: len(run.server.connections()) == 1)
            ids.append(run.server.connections()[0]["connection_id"])
            push.stop()
            assert wait_until(lambda: run.server.connections() == [])
        assert ids[0] != ids[1]


def exits_while_streaming(setup: str) -> None:
    """Runs `setup` in a fresh interpreter that has a plain server `config`
    and an interface `sdi` counting IMU samples in `seen`; once samples arrive
    the script ends with everything still streaming, and must exit cleanly."""
    code = textwrap.dedent("""
        import time, tesri.vantor as v, vandra_sim
        config = v.HttpServerConfig(); config.use_ssl = False
        config.address = "127.0.0.1"; config.port = 0
        sdi = v.StreamDataInterface(False)
        seen = []
        sdi.register_imu_callback(lambda m, label: seen.append(1))
    """) + textwrap.dedent(setup) + textwrap.dedent("""
        deadline = time.monotonic() + 20
        while not seen and time.monotonic() < deadline:
            time.sleep(0.01)
        print("streaming", bool(seen))
    """)
    result = run_python(code, exits_with_threads=True)
    assert result.returncode == 0, result.stderr
    assert "streaming True" in result.stdout


def test_interpreter_exit_while_devices_stream() -> None:
    exits_while_streaming("""
        config.threads = 2
        sdi.register_raw_message_callback(lambda m, i: time.sleep(0.001))
        server = v.TesriGen2HttpServer(config, lambda: sdi, v.TimeSyncRef())
        port = vandra_sim.transports.bound_port(server)
        push = vandra_sim.transports.push(f"http://127.0.0.1:{port}", "SIM2-EXIT")
    """)


def test_interpreter_exit_while_a_device_streams() -> None:
    exits_while_streaming("""
        server = v.TesriGen2HttpServer(config, lambda: sdi)
        vandra_sim.gen2.add_device("SIM2-EXITDEV")
        client = v.DeviceClient()
        device = client.connect(v.DeviceTarget(serial="SIM2-EXITDEV"))
        streaming = v.HttpStreamingConfig()
        streaming.advanced_config.endpoint.url = f"http://127.0.0.1:{vandra_sim.transports.bound_port(server)}"
        device.set_streaming_config(streaming)
        device.start_streaming()
    """)


def test_dropping_a_server_whose_factory_waits_for_the_lock() -> None:
    code = textwrap.dedent("""
        import gc, threading, time, tesri.vantor as v, vandra_sim
        config = v.HttpServerConfig(); config.use_ssl = False
        config.address = "127.0.0.1"; config.port = 0
        entered = threading.Event()
        def factory():
            entered.set()
            time.sleep(0.3)
        server = v.TesriGen2HttpServer(config, factory)
        port = vandra_sim.transports.bound_port(server)
        push = vandra_sim.transports.push(f"http://127.0.0.1:{port}", "SIM2-DROP")
        assert entered.wait(20)
        del server
        gc.collect()
        push.stop()
        print("dropped")
    """)
    result = run_python(code, timeout=60)
    assert result.returncode == 0, result.stderr
    assert "dropped" in result.stdout


@pytest.mark.parametrize("action", ["servers[0].stop()", "servers[0].join()", "servers.clear()"],
                         ids=["stop", "join", "drop"])
def test_a_factory_that_ends_its_own_server(action: str) -> None:
    code = textwrap.dedent(f"""
        import os, time, tesri.vantor as v, vandra_sim
        def native_threads():
            return len(os.listdir("/proc/self/task"))
        config = v.HttpServerConfig(); config.use_ssl = False
        config.address = "127.0.0.1"; config.port = 0; config.threads = 2
        sdi = v.StreamDataInterface(False)
        seen = []
        sdi.register_raw_message_callback(lambda m, i: seen.append(1))
        baseline = native_threads()
        servers = []
        called = []
        def factory():
            called.append(1)
            {action}
            return sdi
        servers.append(v.TesriGen2HttpServer(config, factory))
        port = vandra_sim.transports.bound_port(servers[0])
        push = vandra_sim.transports.push(f"http://127.0.0.1:{{port}}", "SIM2-END")
        deadline = time.monotonic() + 20
        while not called and time.monotonic() < deadline:
            time.sleep(0.01)
        if servers:
            servers[0].join()
            print("connections", servers[0].connections())
        push.stop()
        while native_threads() > baseline and time.monotonic() < deadline:
            time.sleep(0.01)
        print("ended", len(called), len(seen), native_threads() - baseline)
    """)
    result = run_python(code, timeout=60)
    assert result.returncode == 0, result.stderr
    assert "ended 1 0 0" in result.stdout
    assert "connections []" in result.stdout or action == "servers.clear()"
