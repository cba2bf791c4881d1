"""The HTTP streaming server's Python face and its handling of requests that
do not come from a device, driven with raw HTTP over loopback."""

from __future__ import annotations

import collections.abc
import http.client
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

import tesri.vantor as vantor
from support import MEMORY_SCRIPT_START, assert_assignment_refused, run_python, tagged_line, wait_until
from transports_helpers import (FACTORY_CALIBRATION, ClientTls, RunningServer, TlsFiles, frame, server_config,
                                under_sanitizer, unverified_tls_context)

WARNING = ("[WARNING] No streaming certificates found at default location. "
           "Set use_ssl=False for non-SSL mode, or manually configure certificates.\n")


def test_config_without_default_certificates_warns(no_default_certs: Path, capfd: pytest.CaptureFixture) -> None:
    config = vantor.HttpServerConfig()
    assert capfd.readouterr().err == WARNING
    assert isinstance(config.certificate, vantor.Certificate)
    assert (config.certificate.cert, config.certificate.key, config.certificate.key_password) == ("", "", "")
    assert (config.ca_root, config.use_ssl, config.address, config.port) == ("", True, "0.0.0.0", 6768)
    assert (config.threads, config.idle_timeout_sec, config.mdns_hostname) == (1, 60, "tesri-streaming")


def test_config_takes_default_certificates(no_default_certs: Path, capfd: pytest.CaptureFixture) -> None:
    folder = no_default_certs / ".tesri" / "streaming_certs"
    folder.mkdir(parents=True)
    for name in ("ca.pem", "server.pem", "server.key"):
        (folder / name).write_text("x")
    config = vantor.HttpServerConfig()
    assert capfd.readouterr().err == ""
    assert config.certificate.cert == str(folder / "server.pem")
    assert config.certificate.key == str(folder / "server.key")
    assert config.certificate.key_password == ""
    assert config.ca_root == str(folder / "ca.pem")


def test_config_without_home_or_current_directory() -> None:
    code = ("import os, tempfile\n"
            "folder = tempfile.mkdtemp(); os.chdir(folder); os.rmdir(folder); os.environ.pop('HOME', None)\n"
            "import tesri.vantor as vantor\n"
            "config = vantor.HttpServerConfig()\n"
            "assert config.certificate.cert == '' and config.ca_root == ''\n")
    result = run_python(code)
    assert result.returncode == 0, result.stderr
    assert WARNING in result.stderr


def test_certificate_is_a_view_and_can_be_removed() -> None:
    config = server_config()
    config.certificate = vantor.Certificate()
    config.certificate.cert = "/tmp/a.pem"
    assert config.certificate.cert == "/tmp/a.pem"
    config.certificate = None
    assert config.certificate is None


def test_a_view_outlives_the_removed_certificate() -> None:
    config = server_config()
    config.certificate = vantor.Certificate()
    view = config.certificate
    view.cert = "/tmp/a.pem"
    config.certificate = None
    # The view now owns what it showed; it no longer reaches the configuration.
    assert view.cert == "/tmp/a.pem"
    view.key = "/tmp/a.key"
    assert config.certificate is None
    config.certificate = vantor.Certificate()
    assert config.certificate.key == "" and view.key == "/tmp/a.key"
    del config
    assert view.cert == "/tmp/a.pem"


@pytest.mark.parametrize("owner, name", [("certificate", "cert"), ("certificate", "key"),
                                         ("config", "ca_root")])
def test_paths_accept_only_str(owner: str, name: str) -> None:
    target = vantor.Certificate() if owner == "certificate" else server_config()
    with pytest.raises(TypeError):
        setattr(target, name, 5)


@pytest.mark.parametrize("make, name", [
    (server_config, "port"),
    (vantor.WebRtcConfig, "signaling_port"),
    (vantor.WebRtcConfig, "listen_port"),
])
@pytest.mark.parametrize("port, accepted", [(0, True), (65535, True), (-1, False), (65536, False),
                                            (70000, False)])
def test_ports_outside_the_tcp_range_are_refused(make, name: str, port: int, accepted: bool) -> None:
    record = make()
    if accepted:
        setattr(record, name, port)
        assert getattr(record, name) == port
    else:
        assert_assignment_refused(record, name, port, ValueError, match=str(port))


@pytest.mark.parametrize("owner, name", [("certificate", "cert"), ("certificate", "key"),
                                         ("certificate", "key_password"), ("config", "ca_root")])
def test_paths_holding_nul_are_refused(owner: str, name: str) -> None:
    target = vantor.Certificate() if owner == "certificate" else server_config()
    with pytest.raises(ValueError, match="NUL"):
        setattr(target, name, "a\x00b.pem")
    assert getattr(target, name) == ""


@pytest.mark.parametrize("owner, names", [
    (vantor, ["ITesriGen2ReturnPath", "ITesriGen2Handler", "TimeSyncRef", "Certificate", "HttpServerConfig",
              "TesriGen2HttpServer", "WebRtcConfig", "create_webrtc_stream_data", "TesriGen2WebRtcClient",
              "ReplaySourceConfig", "ReplaySession", "create_replay_source"]),
    (vantor.TimeSyncRef, ["is_connected", "is_valid", "remote_timestamp_ns_from_local", "compute_latency_ms"]),
    (vantor.Certificate, ["cert", "key", "key_password"]),
    (vantor.HttpServerConfig, ["address", "port", "use_ssl", "mdns_hostname", "certificate", "ca_root", "threads",
                               "idle_timeout_sec"]),
    (vantor.TesriGen2HttpServer, ["stop", "join", "connections"]),
    (vantor.WebRtcConfig, ["signaling_url", "signaling_host", "signaling_port", "verify_server_certificates",
                           "ca_root", "listen_port", "stun", "turn", "turn_username", "turn_password", "auth_token",
                           "room_id", "room_password", "enable_audio"]),
    (vantor.TesriGen2WebRtcClient, ["set_server_config", "start_server", "stop_server", "is_connected", "send_data",
                                    "push_audio", "set_mic_muted", "set_volume", "get_waveform"]),
    (vantor.ReplaySourceConfig, ["filename", "metadata_path", "speed_multiplier", "start_time_sec", "end_time_sec"]),
    (vantor.ReplaySession, ["is_finished", "stop"]),
])
def test_names_are_registered_in_order(owner: object, names: list[str]) -> None:
    registered = [name for name in vars(owner) if name in names]
    assert registered == names


def test_fresh_time_sync_ref() -> None:
    ref = vantor.TimeSyncRef()
    assert not ref.is_connected() and not ref.is_valid()
    assert ref.compute_latency_ms(0) == -1.0
    with pytest.raises(RuntimeError, match="^Not connected$"):
        ref.remote_timestamp_ns_from_local(0)


def test_connections_doc_string() -> None:
    assert ("Snapshot of currently active device connections.\n"
            "Returns a list of dicts, each with keys: device_serial, connection_id, client_ip.\n"
            "Use this to detect connect/reconnect/disconnect events by polling.\n"
            "A new connection_id for the same device_serial indicates a reconnect."
            ) in vantor.TesriGen2HttpServer.connections.__doc__


def test_port_in_use_raises() -> None:
    with RunningServer(server_config(), lambda: None) as run:
        config = server_config()
        config.port = run.port
        with pytest.raises(RuntimeError, match="could not start"):
            vantor.TesriGen2HttpServer(config, lambda: None)


@pytest.mark.skipif(under_sanitizer(), reason="under a sanitizer its own allocations may be refused first")
def test_worker_threads_the_system_refuses_raise() -> None:
    code = ("import resource, tesri.vantor as vantor\n"
            "size = next(int(line.split()[1]) for line in open('/proc/self/status') if line.startswith('VmSize'))\n"
            "resource.setrlimit(resource.RLIMIT_AS, (size * 1024 + (2 << 30), resource.RLIM_INFINITY))\n"
            "config = vantor.HttpServerConfig(); config.use_ssl = False\n"
            "config.address = '127.0.0.1'; config.port = 0; config.threads = 100000\n"
            "try:\n"
            "    vantor.TesriGen2HttpServer(config, lambda: None)\n"
            "except RuntimeError as error:\n"
            "    print('refused:', error)\n")
    result = run_python(code)
    assert result.returncode == 0, result.stderr
    assert "refused: HTTP streaming server could not start: cannot start 100000 worker threads" in result.stdout


def test_unusable_tls_setup_raises(tmp_path: Path) -> None:
    config = server_config()
    config.use_ssl = True
    certificate = vantor.Certificate()
    certificate.cert = str(tmp_path / "missing.pem")
    certificate.key = str(tmp_path / "missing.key")
    config.certificate = certificate
    with pytest.raises(RuntimeError, match="could not start"):
        vantor.TesriGen2HttpServer(config, lambda: None)


def test_session_is_one_connection_and_reconnect_gets_new_id() -> None:
    calls: list[int] = []
    with RunningServer(server_config(), lambda: calls.append(1)) as run:
        assert run.server.connections() == []
        body = [frame(FACTORY_CALIBRATION, 1000, b"{}")]
        for _ in range(3):
            assert run.post_batch("SIM2-A", "session-1", body) == 503  # no handler: data refused
        assert len(calls) == 1
        (first,) = run.server.connections()
        assert (first["device_serial"], first["client_ip"]) == ("SIM2-A", "127.0.0.1")
        assert list(first) == ["device_serial", "connection_id", "client_ip"]
        assert run.close_session("SIM2-A", "session-1") == 204
        assert run.server.connections() == []
        run.post_batch("SIM2-A", "session-2", body)
        (second,) = run.server.connections()
        assert second["connection_id"] != first["connection_id"] and len(calls) == 2


def test_time_sync_ref_follows_latest_connection() -> None:
    ref = vantor.TimeSyncRef()
    with RunningServer(server_config(), lambda: None, ref) as run:
        run.post_batch("SIM2-A", "s1", [], device_time_ns=None)
        assert ref.is_connected() and not ref.is_valid()
        assert ref.compute_latency_ms(0) == -1.0
        local = time.monotonic_ns()
        run.post_batch("SIM2-A", "s1", [], device_time_ns=local + 5_000_000_000)
        assert ref.is_valid()
        remote = ref.remote_timestamp_ns_from_local(local)
        assert 5_000_000_000 - 1_000_000_000 < remote - local <= 5_000_000_000
        latency = ref.compute_latency_ms(ref.remote_timestamp_ns_from_local(time.monotonic_ns()))
        assert 0.0 <= latency < 1000.0
        run.close_session("SIM2-A", "s1")
        assert not ref.is_connected() and not ref.is_valid()
        with pytest.raises(RuntimeError, match="^Not connected$"):
            ref.remote_timestamp_ns_from_local(0)
        run.post_batch("SIM2-B", "s2", [])
        assert ref.is_connected()
        # Clocks at the ends of the signed 64-bit range wrap, as two's-complement arithmetic does.
        run.post_batch("SIM2-B", "s2", [], device_time_ns=-2**63)
        offset = ref.remote_timestamp_ns_from_local(0)
        assert ref.remote_timestamp_ns_from_local(2**63 - 1) == (2**63 - 1 + offset + 2**63) % 2**64 - 2**63
        assert isinstance(ref.compute_latency_ms(2**63 - 1), float)


@pytest.mark.parametrize("handler, line", [
    (42, "[Python Error] pyFactory() failed: "),
    (lambda: 1 / 0, "[Python Error] pyFactory() failed: ZeroDivisionError"),
    (lambda: 1, "[C++ Error] Exception in factory: "),
    (lambda: object(), "[C++ Error] Exception in factory: "),
    (lambda: None, None),
])
def test_factory_failures_print_their_line_and_server_keeps_serving(
        handler: object, line: str | None, capfd: pytest.CaptureFixture) -> None:
    with RunningServer(server_config(), handler) as run:
        for session in ("s1", "s2"):
            assert run.post_batch("SIM2-" + session, session, [frame(FACTORY_CALIBRATION, 1, b"{}")]) == 503
        assert len(run.server.connections()) == 2
    err = capfd.readouterr().err
    if line is None:
        assert "Error" not in err
    else:
        assert err.count(line) == 2
        assert all(entry.endswith("\n") for entry in err.splitlines(keepends=True))


def raw_exchange(port: int, data: bytes, close_early: bool = False) -> bytes:
    with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
        sock.sendall(data)
        if close_early:
            return b""
        chunks = []
        while chunk := sock.recv(65536):
            chunks.append(chunk)
        return b"".join(chunks)


def request(path: str, headers: dict[str, str], body: bytes, method: str = "POST") -> bytes:
    head = f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
    head += "".join(f"{k}: {v}\r\n" for k, v in headers.items())
    if "Content-Length" not in headers:
        head += f"Content-Length: {len(body)}\r\n"
    return head.encode() + b"\r\n" + body


DEVICE = {"X-Zendel-Serial": "SIM2-X", "X-Zendel-Session": "sx"}
GOOD_BODY = frame(FACTORY_CALIBRATION, 1, b"{}")


@pytest.mark.parametrize("data, status", [
    (b"\x16\x03\x01garbage\r\n\r\n", b"400 or closed"),
    (b"NONSENSE\r\n\r\n", b"400 or closed"),
    (request("/not/here", DEVICE, GOOD_BODY), b"404"),
    (request("/zendel/v1/stream", DEVICE, GOOD_BODY, method="GET"), b"404"),
    (request("/zendel/v1/stream", {}, GOOD_BODY), b"400"),
    (request("/zendel/v1/stream", {"X-Zendel-Serial": "SIM2-X"}, GOOD_BODY), b"400"),
    (request("/zendel/v1/stream", {**DEVICE, "X-Zendel-Session": "../etc"}, GOOD_BODY), b"400"),
    (request("/zendel/v1/stream", {**DEVICE, "X-Zendel-Device-Time-Ns": "soon"}, GOOD_BODY), b"400"),
    (request("/zendel/v1/stream", DEVICE, GOOD_BODY[:-1]), b"400"),
    (request("/zendel/v1/stream", DEVICE, b"\x01\x02\x03"), b"400"),
    (request("/zendel/v1/stream", {**DEVICE, "Content-Length": "900000000"}, b""), b"413"),
    (request("/zendel/v1/close", {"X-Zendel-Session": "unknown"}, b""), b"404"),
])
def test_requests_that_are_not_a_device_change_nothing(data: bytes, status: bytes) -> None:
    calls: list[int] = []
    with RunningServer(server_config(), lambda: calls.append(1)) as run:
        reply = raw_exchange(run.port, data)
        if status == b"400 or closed":
            assert reply == b"" or reply.split(b" ")[1] == b"400"
        else:
            assert reply.split(b" ")[1] == status
        assert calls == [] and run.server.connections() == []
        assert run.post_batch("SIM2-OK", "ok", [GOOD_BODY]) == 503 and calls == [1]


SERVER_MEMORY_SCRIPT = MEMORY_SCRIPT_START + """
interface = vantor.StreamDataInterface(False)
server = vantor.TesriGen2HttpServer(config, lambda: interface)
before = peak_kib()
print("port", vandra_sim.transports.bound_port(server), flush=True)
sys.stdin.readline()
print("grown", peak_kib() - before, flush=True)
server.stop()
server.join()
"""


def hostile_post(port: int, head: bytes, body_chunks: collections.abc.Iterable[bytes]) -> bytes:
    """Sends a request whose body the server may refuse half-way; returns the reply."""
    # Generous: under a sanitizer, checking and delivering 2.2 million frames takes a while.
    with socket.create_connection(("127.0.0.1", port), timeout=300) as sock:
        try:
            sock.sendall(head)
            for chunk in body_chunks:
                sock.sendall(chunk)
        except OSError:
            pass  # refused and closed before the whole body was sent
        chunks = []
        try:
            while chunk := sock.recv(65536):
                chunks.append(chunk)
        except OSError:
            pass
        return b"".join(chunks)


def test_hostile_bodies_keep_server_memory_bounded() -> None:
    mib = 1 << 20
    zeros = bytes(mib)  # one MiB of empty frames (14 bytes each) and a 12-byte tail
    whole = bytes(30 * mib - (30 * mib) % 14)  # 2.2 million empty frames
    head = ("POST /zendel/v1/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
            "X-Zendel-Serial: SIM2-M\r\nX-Zendel-Session: m1\r\n")

    def chunked(count: int) -> collections.abc.Iterator[bytes]:
        for _ in range(count):
            yield b"%x\r\n" % len(zeros) + zeros + b"\r\n"
        yield b"0\r\n\r\n"

    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    child = subprocess.Popen([sys.executable, "-c", SERVER_MEMORY_SCRIPT], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, text=True, env=env)
    try:
        port = tagged_line(child.stdout, "port")
        replies = [
            hostile_post(port, (head + f"Content-Length: {60 * mib}\r\n\r\n").encode(), [zeros] * 60),
            hostile_post(port, (head + "Transfer-Encoding: chunked\r\n\r\n").encode(), chunked(60)),
            hostile_post(port, (head + f"Content-Length: {len(whole)}\r\n\r\n").encode(), [whole]),
            hostile_post(port, (head + f"Content-Length: {len(whole) + 3}\r\n\r\n").encode(),
                         [whole, b"\x01\x02\x03"]),
        ]
        assert [reply.split(b" ")[1] for reply in replies] == [b"413", b"413", b"204", b"400"]
        child.stdin.write("done\n")
        child.stdin.flush()
        grown_kib = tagged_line(child.stdout, "grown")
        assert child.wait(timeout=30) == 0
    finally:
        child.kill()
        child.wait()
    # One 30 MiB body is held while it is checked and delivered; the frames
    # are not copied into messages of their own all at once. (A sanitizer's
    # allocator holds freed memory back: there only the answers count.)
    if not under_sanitizer():
        assert grown_kib < 160 * 1024, grown_kib


def test_slow_and_vanishing_clients_do_not_stop_the_server() -> None:
    calls: list[int] = []
    with RunningServer(server_config(threads=2), lambda: calls.append(1)) as run:
        slow = socket.create_connection(("127.0.0.1", run.port), timeout=10)
        slow.sendall(b"POST /zendel/v1/stream HTTP/1.1\r\nHost: x\r\n")  # and nothing more for a while
        body = GOOD_BODY * 10
        cut = request("/zendel/v1/stream", {**DEVICE, "Content-Length": str(len(body))}, body[:20])
        for _ in range(5):
            raw_exchange(run.port, cut, close_early=True)
        assert run.post_batch("SIM2-OK", "ok", [GOOD_BODY]) == 503
        slow.close()
        assert calls == [1]
        assert [c["device_serial"] for c in run.server.connections()] == ["SIM2-OK"]


@pytest.mark.parametrize("tls", [False, True], ids=["http", "https"])
def test_idle_and_slow_sockets_do_not_keep_the_only_worker_from_a_device(tls: bool, tls_files: TlsFiles) -> None:
    received: list[int] = []
    interface = vantor.StreamDataInterface(False)
    interface.register_raw_message_callback(lambda message, index: received.append(index))
    with RunningServer(server_config(tls_files if tls else None, threads=1), lambda: interface) as run:
        hostile = [socket.create_connection(("127.0.0.1", run.port), timeout=10) for _ in range(10)]
        hostile[0].sendall(b"\x16\x03\x01\x02\x00\x01\x00")  # half a TLS handshake
        hostile[1].sendall(b"POST /zendel/v1/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n")  # half a request head
        # The device's own request has a few seconds, far less than the ten
        # sockets would hold a worker that waited for each of them in turn.
        connection = run.connection(timeout=3.0)
        try:
            connection.request("POST", "/zendel/v1/stream", body=GOOD_BODY * 3,
                               headers={**DEVICE, "Content-Type": "application/octet-stream"})
            response = connection.getresponse()
            response.read()
            assert response.status == 204
        finally:
            connection.close()
        assert wait_until(lambda: len(received) == 3)
        # Sockets without a whole request head are dropped after a short
        # time; bytes that are no HTTP at all are answered 400 first.
        for sock in hostile:
            reply = read_reply(sock)
            assert reply == b"" or reply.startswith(b"HTTP/1.1 400"), reply
            sock.close()


def test_pipelined_requests_on_one_connection_are_each_answered() -> None:
    received: list[int] = []
    interface = vantor.StreamDataInterface(False)
    interface.register_raw_message_callback(lambda message, index: received.append(index))
    with RunningServer(server_config(threads=1), lambda: interface) as run:
        keep = request("/zendel/v1/stream", DEVICE, GOOD_BODY).replace(b"Connection: close\r\n", b"")
        reply = raw_exchange(run.port, keep + keep + request("/zendel/v1/stream", DEVICE, GOOD_BODY * 2))
        assert reply.count(b"HTTP/1.1 204") == 3
        assert wait_until(lambda: len(received) == 4)


def open_client(port: int, tls: bool) -> socket.socket:
    """A connection to the server, over TLS (certificate unchecked) or not."""
    plain = socket.create_connection(("127.0.0.1", port), timeout=10)
    if not tls:
        return plain
    return unverified_tls_context().wrap_socket(plain, server_hostname="127.0.0.1")


def device_batch_status(connection: http.client.HTTPConnection) -> int:
    """Sends one device batch on the connection, closes it and returns the status."""
    try:
        connection.request("POST", "/zendel/v1/stream", body=GOOD_BODY,
                           headers={**DEVICE, "Content-Type": "application/octet-stream"})
        response = connection.getresponse()
        response.read()
        return response.status
    finally:
        connection.close()


@pytest.mark.parametrize("tls", [False, True], ids=["http", "https"])
def test_request_head_written_line_by_line_is_answered(tls: bool, tls_files: TlsFiles) -> None:
    received: list[int] = []
    interface = vantor.StreamDataInterface(False)
    interface.register_raw_message_callback(lambda message, index: received.append(index))
    with RunningServer(server_config(tls_files if tls else None, threads=1), lambda: interface) as run:
        head, body = request("/zendel/v1/stream", DEVICE, GOOD_BODY).split(b"\r\n\r\n", 1)
        with open_client(run.port, tls) as sock:
            # Each line is its own write (over TLS its own record), with a
            # pause so that the server sees the head arrive piece by piece.
            for line in (head + b"\r\n\r\n").splitlines(keepends=True):
                sock.sendall(line)
                time.sleep(0.05)
            sock.sendall(body)
            chunks = []
            while chunk := sock.recv(65536):
                chunks.append(chunk)
        assert b"".join(chunks).startswith(b"HTTP/1.1 204")
        assert wait_until(lambda: len(received) == 1)


def read_reply(sock: socket.socket) -> bytes:
    """All the server sends until it closes (or resets) the connection."""
    chunks = []
    try:
        while chunk := sock.recv(65536):
            chunks.append(chunk)
    except ConnectionResetError:
        pass
    return b"".join(chunks)


def device_batch_within(run: RunningServer, seconds: float) -> int:
    """The status of one device batch whose connection gives up after `seconds`."""
    return device_batch_status(run.connection(timeout=seconds))


def framed(serial: str, session: str, body: bytes, framing: str) -> tuple[bytes, bytes]:
    """The head and the body on the wire of a device batch, with its body
    framed by a Content-Length or chunked (in two chunks)."""
    headers = {"X-Zendel-Serial": serial, "X-Zendel-Session": session}
    if framing == "length":
        return request("/zendel/v1/stream", {**headers, "Content-Length": str(len(body))}, b""), body
    head = request("/zendel/v1/stream", {**headers, "Transfer-Encoding": "chunked", "Content-Length": "0"}, b"")
    head = head.replace(b"Content-Length: 0\r\n", b"")
    chunks = b"".join(b"%x\r\n%s\r\n" % (len(part), part) for part in (body[:5], body[5:]))
    return head, chunks + b"0\r\n\r\n"


@pytest.mark.parametrize("framing", ["length", "chunked"])
@pytest.mark.parametrize("tls", [False, True], ids=["http", "https"])
def test_bodies_sent_slowly_do_not_keep_the_only_worker_from_a_device(tls: bool, framing: str,
                                                                      tls_files: TlsFiles) -> None:
    received: list[int] = []
    interface = vantor.StreamDataInterface(False)
    interface.register_raw_message_callback(lambda message, index: received.append(index))
    with RunningServer(server_config(tls_files if tls else None, threads=1), lambda: interface) as run:
        wires = [framed(f"SIM2-S{i}", f"s{i}", GOOD_BODY, framing) for i in range(3)]
        # The first client sends a whole request ahead of its slow one on the
        # same connection.
        keep = request("/zendel/v1/stream", {"X-Zendel-Serial": "SIM2-K", "X-Zendel-Session": "k"}, GOOD_BODY)
        wires[0] = (keep.replace(b"Connection: close\r\n", b"") + wires[0][0], wires[0][1])
        clients = [open_client(run.port, tls) for _ in wires]
        replies = [b""] * len(wires)

        def send_slowly(index: int) -> None:
            sock = clients[index]
            head, body = wires[index]
            try:
                sock.sendall(head)
                # Byte by byte over four seconds: longer than the device waits.
                for byte in body:
                    sock.sendall(bytes([byte]))
                    time.sleep(4.0 / len(body))
            except OSError:
                return
            replies[index] = read_reply(sock)

        senders = [threading.Thread(target=send_slowly, args=(i,)) for i in range(len(wires))]
        for sender in senders:
            sender.start()
        try:
            time.sleep(0.3)  # the heads and the first body bytes are in
            for _ in range(3):
                assert device_batch_within(run, 3.0) == 204
            assert wait_until(lambda: len(received) >= 3)
        finally:
            for sender in senders:
                sender.join(30)
            for sock in clients:
                sock.close()
        assert not any(sender.is_alive() for sender in senders)
        # The slow requests are served whole once they have arrived.
        assert [reply.count(b"HTTP/1.1 204") for reply in replies] == [2, 1, 1]
        assert wait_until(lambda: len(received) == 3 + 4)
        assert sorted(c["device_serial"] for c in run.server.connections()) == [
            "SIM2-K", "SIM2-S0", "SIM2-S1", "SIM2-S2", "SIM2-X"]


@pytest.mark.parametrize("tls", [False, True], ids=["http", "https"])
def test_refused_cut_and_stalled_bodies_hold_no_worker(tls: bool, tls_files: TlsFiles) -> None:
    calls: list[int] = []
    with RunningServer(server_config(tls_files if tls else None, threads=1), lambda: calls.append(1)) as run:
        body = GOOD_BODY * 4
        whole = request("/zendel/v1/stream", {"X-Zendel-Serial": "SIM2-C", "X-Zendel-Session": "c"}, body)
        part = whole[:-len(body) // 2]
        oversized = request("/zendel/v1/stream", {**DEVICE, "Content-Length": "900000000"}, b"")
        kinds = {"oversized": oversized, "cut": part, "stalled": part}
        clients: dict[str, list[socket.socket]] = {kind: [] for kind in kinds}
        try:
            # Each client sends as soon as it is connected: a connection left
            # without a request head for 3 s is closed (slow handshakes under
            # a sanitizer would otherwise close the first ones).
            for kind, socks in clients.items():
                for _ in range(3):
                    sock = open_client(run.port, tls)
                    socks.append(sock)
                    sock.sendall(kinds[kind])
                    if kind == "cut":
                        sock.shutdown(socket.SHUT_WR)  # the body ends half-way
            # Neither the refused bodies nor the missing halves are waited for
            # (a handler factory that returns None: the device gets 503).
            assert device_batch_within(run, 3.0) == 503
            for sock in clients["oversized"]:
                assert read_reply(sock).startswith(b"HTTP/1.1 413")
            for sock in clients["cut"]:
                # Closed without a response (over TLS, whose records the
                # client no longer decrypts, only that it is closed).
                reply = read_reply(sock)
                assert tls or reply == b""
        finally:
            for socks in clients.values():
                for sock in socks:
                    sock.close()
        assert calls == [1] and [c["device_serial"] for c in run.server.connections()] == ["SIM2-X"]


@pytest.mark.parametrize("tls", [False, True], ids=["http", "https"])
def test_client_that_waits_for_100_continue_is_served(tls: bool, tls_files: TlsFiles) -> None:
    continue_line = b"HTTP/1.1 100 Continue\r\n\r\n"
    with RunningServer(server_config(tls_files if tls else None, threads=1), lambda: None) as run:
        with open_client(run.port, tls) as sock:
            sock.sendall(request("/zendel/v1/stream", {**DEVICE, "Expect": "100-continue",
                                                       "Content-Length": str(len(GOOD_BODY))}, b""))
            interim = b""
            while not interim.endswith(b"\r\n\r\n"):
                byte = sock.recv(1)
                assert byte, interim
                interim += byte
            assert interim == continue_line
            sock.sendall(GOOD_BODY)
            reply = read_reply(sock)
        # The request parser confirms once more before its answer.
        assert reply.replace(continue_line, b"").startswith(b"HTTP/1.1 503")
        assert len(run.server.connections()) == 1


def test_failed_handshake_leaves_other_tls_clients_served(tls_files: TlsFiles) -> None:
    # A client speaking plain HTTP to the TLS port fails its handshake on the
    # thread that also reads the other clients' requests; that failure must
    # not be taken for theirs.
    with RunningServer(server_config(tls_files, threads=1), lambda: None) as run:
        whole = request("/zendel/v1/stream", DEVICE, GOOD_BODY)
        with open_client(run.port, True) as healthy:
            healthy.sendall(whole[:-5])
            time.sleep(0.3)  # the first part is read while the rest is awaited
            with socket.create_connection(("127.0.0.1", run.port), timeout=10) as plain:
                plain.sendall(request("/zendel/v1/stream", DEVICE, GOOD_BODY))
                assert read_reply(plain)[:8] != b"HTTP/1.1"
            for part in (whole[-5:-2], whole[-2:]):  # read as it comes, waiting between
                healthy.sendall(part)
                time.sleep(0.2)
            assert read_reply(healthy).startswith(b"HTTP/1.1 503")


def test_tls_server_serves_https(tls_files: TlsFiles) -> None:
    with RunningServer(server_config(tls_files), lambda: None) as run:
        assert run.post_batch("SIM2-T", "t1", [GOOD_BODY]) == 503
        assert len(run.server.connections()) == 1


def post_with_identity(port: int, identity: tuple[str, str] | None) -> int:
    """One device batch over TLS, presenting the client certificate and key given."""
    context = unverified_tls_context()
    if identity is not None:
        context.load_cert_chain(*identity)
    return device_batch_status(http.client.HTTPSConnection("127.0.0.1", port, timeout=10, context=context))


def test_tls_server_with_ca_root_requires_client_certificates(tls_files: TlsFiles, client_tls: ClientTls) -> None:
    calls: list[int] = []
    config = server_config(tls_files)
    config.ca_root = client_tls.ca
    with RunningServer(config, lambda: calls.append(1)) as run:
        for identity in [None, (client_tls.stranger_cert, client_tls.stranger_key)]:
            with pytest.raises((OSError, http.client.HTTPException)):
                post_with_identity(run.port, identity)
        assert raw_exchange(run.port, b"GET / HTTP/1.1\r\n\r\n") == b""  # not TLS: dropped
        assert calls == [] and run.server.connections() == []
        assert post_with_identity(run.port, (client_tls.cert, client_tls.key)) == 503
        assert calls == [1] and len(run.server.connections()) == 1


def test_tls_server_with_encrypted_key(tls_files: TlsFiles) -> None:
    config = server_config(tls_files)
    config.certificate.key = tls_files.encrypted_key
    config.certificate.key_password = tls_files.key_password
    with RunningServer(config, lambda: None) as run:
        assert run.post_batch("SIM2-T", "t1", [GOOD_BODY]) == 503
    config.certificate.key_password = "wrong"
    with pytest.raises(RuntimeError, match="could not start"):
        vantor.TesriGen2HttpServer(config, lambda: None)


def test_idle_session_ends() -> None:
    config = server_config()
    config.idle_timeout_sec = 1
    ref = vantor.TimeSyncRef()
    with RunningServer(config, lambda: None, ref) as run:
        run.post_batch("SIM2-I", "i1", [GOOD_BODY])
        assert run.server.connections()
        assert wait_until(lambda: run.server.connections() == [], timeout=10)
        assert not ref.is_connected()


def test_stop_and_join_release_the_lock_for_a_waiting_factory() -> None:
    entered = threading.Event()

    def factory() -> None:
        entered.set()
        time.sleep(0.3)

    run = RunningServer(server_config(), factory)
    poster = threading.Thread(target=run.post_batch, args=("SIM2-W", "w1", [GOOD_BODY]))
    poster.start()
    assert entered.wait(10)
    run.server.stop()
    run.server.join()
    poster.join(10)
    assert not poster.is_alive()
