"""The HTTP streaming server against hostile clients: ambiguous framing,
slow and idle connections, header floods and large slow bodies, with a
simulated device streaming beside them; stop with kept-alive connections;
TLS versions and suites; key pass phrases under a terminal; Ctrl-C in join()."""

from __future__ import annotations

import collections.abc
import os
import select
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
import typing

import pytest

import tesri.vantor as vantor
import vandra_sim
from support import MEMORY_SCRIPT_START, assert_assignment_refused, start_python, tagged_line, wait_until
from transports_helpers import (FACTORY_CALIBRATION, RunningServer, TlsFiles, frame, server_config,
                                under_sanitizer, unverified_tls_context)

GOOD_BODY = frame(FACTORY_CALIBRATION, 1, b"{}")
HEAD = "POST /zendel/v1/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Zendel-Serial: SIM2-X\r\nX-Zendel-Session: sx\r\n"
CHUNKED_BODY = b"%x\r\n%s\r\n0\r\n\r\n" % (len(GOOD_BODY), GOOD_BODY)


def read_all(sock: socket.socket) -> bytes:
    """What the server sends until it closes the connection."""
    chunks = []
    try:
        while chunk := sock.recv(65536):
            chunks.append(chunk)
    except ConnectionResetError:
        pass
    return b"".join(chunks)


def exchange(port: int, data: bytes, timeout: float = 10.0) -> bytes:
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
        sock.sendall(data)
        return read_all(sock)


# Requests whose end two HTTP implementations could place differently, each
# followed by a second, well-formed request that must never run.
AMBIGUOUS = {
    "length and chunked": HEAD + f"Content-Length: {len(CHUNKED_BODY)}\r\nTransfer-Encoding: chunked\r\n\r\n",
    "chunked and length": HEAD + f"Transfer-Encoding: chunked\r\nContent-Length: {len(CHUNKED_BODY)}\r\n\r\n",
    "two equal lengths": HEAD + f"Content-Length: {len(GOOD_BODY)}\r\nContent-Length: {len(GOOD_BODY)}\r\n\r\n",
    "two lengths": HEAD + f"Content-Length: {len(GOOD_BODY)}\r\nContent-Length: 1\r\n\r\n",
    "length list": HEAD + f"Content-Length: {len(GOOD_BODY)}, {len(GOOD_BODY)}\r\n\r\n",
    "length not a number": HEAD + "Content-Length: +14\r\n\r\n",
    "hidden coding": HEAD + "Transfer-Encoding: %63hunked\r\n\r\n",
    "unknown coding": HEAD + "Transfer-Encoding: gzip, chunked\r\n\r\n",
    "hex chunk size": HEAD + "Transfer-Encoding: chunked\r\n\r\n0x10\r\n",
    "bare LF line end": HEAD + "X-Other: 1\nTransfer-Encoding: chunked\r\n\r\n",
    "NUL in a value": HEAD.replace("sx\r\n", "sx\0;x\r\n") + "Content-Length: 0\r\n\r\n",
    "control in a value": HEAD.replace("sx\r\n", "s\x01x\r\n") + "Content-Length: 0\r\n\r\n",
    "no Host": HEAD.replace("Host: 127.0.0.1\r\n", "") + "Content-Length: 0\r\n\r\n",
    "bad request line": "POST /zendel/v1/stream HTTP/1.1 extra\r\nHost: h\r\nX-A: 1\r\n\r\n",
}


@pytest.mark.parametrize("head", AMBIGUOUS.values(), ids=AMBIGUOUS.keys())
def test_ambiguous_framing_is_answered_400_and_closed(head: str) -> None:
    calls: list[int] = []
    with RunningServer(server_config(threads=1), lambda: calls.append(1)) as run:
        second = (HEAD + f"Content-Length: {len(GOOD_BODY)}\r\n\r\n").encode() + GOOD_BODY
        reply = exchange(run.port, head.encode() + CHUNKED_BODY + second)
        assert reply.startswith(b"HTTP/1.1 400 ") and b"Connection: close" in reply, reply
        assert reply.count(b"HTTP/1.1") == 1, reply  # nothing after it ran as a request
        assert calls == [] and run.server.connections() == []


@pytest.mark.parametrize("head", [
    HEAD + "X-Long: " + "a" * (17 * 1024) + "\r\n\r\n",  # over 16 KiB
    HEAD + "a: b\r\n" * 101 + "\r\n",  # over 100 fields
], ids=["head-size", "field-count"])
def test_heads_over_the_limits_are_answered_431_and_closed(head: str) -> None:
    with RunningServer(server_config(threads=1), lambda: None) as run:
        reply = exchange(run.port, head.encode() + b"a: b\r\n" * 1000)
        assert reply.startswith(b"HTTP/1.1 431 ") and b"Connection: close" in reply, reply


@pytest.mark.parametrize("tls", [False, True], ids=["http", "https"])
def test_post_without_length_and_chunked_trailers_are_answered_at_once(tls: bool, tls_files: TlsFiles) -> None:
    received: list[int] = []
    interface = vantor.StreamDataInterface(False)
    interface.register_raw_message_callback(lambda message, index: received.append(index))
    with RunningServer(server_config(tls_files if tls else None, threads=1), lambda: interface) as run:
        plain = socket.create_connection(("127.0.0.1", run.port), timeout=10)
        with unverified_tls_context().wrap_socket(plain, server_hostname="127.0.0.1") if tls else plain as sock:
            # Kept alive: no length means an empty body, answered without waiting for more.
            sock.sendall(HEAD.encode() + b"\r\n")
            reply = b""
            while b"\r\n\r\n" not in reply:
                chunk = sock.recv(65536)
                assert chunk, reply
                reply += chunk
            assert reply.startswith(b"HTTP/1.1 204 "), reply
            trailer = HEAD + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
            sock.sendall(trailer.encode() + CHUNKED_BODY[:-2] + b"X-Checksum: 1\r\n\r\n")
            assert read_all(sock).startswith(b"HTTP/1.1 204 ")
        assert wait_until(lambda: len(received) == 1)


def open_sockets() -> int:
    """The sockets this process holds."""
    count = 0
    for fd in os.listdir("/proc/self/fd"):
        try:
            count += os.readlink(f"/proc/self/fd/{fd}").startswith("socket:")
        except OSError:
            pass  # the descriptor of the listing itself
    return count


def test_kept_alive_connections_are_closed_by_stop_and_join() -> None:
    before = open_sockets()
    run = RunningServer(server_config(threads=1), lambda: None)
    clients = [socket.create_connection(("127.0.0.1", run.port), timeout=10) for _ in range(3)]
    try:
        for sock in clients:
            sock.sendall((HEAD + f"Content-Length: {len(GOOD_BODY)}\r\n\r\n").encode() + GOOD_BODY)
            assert sock.recv(65536).startswith(b"HTTP/1.1 503 ")
        run.server.stop()
        run.server.join()
        for sock in clients:
            assert read_all(sock) == b""  # closed, not left waiting for a request
        with pytest.raises(OSError):
            socket.create_connection(("127.0.0.1", run.port), timeout=10).close()
    finally:
        for sock in clients:
            sock.close()
    assert open_sockets() == before  # none of the server's is left


class Device:
    """A simulated device pushing its stream to the server, counted on arrival."""

    def __init__(self, run: RunningServer, tls: bool) -> None:
        self.received = 0
        self.lock = threading.Lock()
        self.interface = vantor.StreamDataInterface(False)
        self.interface.register_raw_message_callback(self._count)
        self.run = run
        self.tls = tls

    def _count(self, message: object, index: int) -> None:
        with self.lock:
            self.received += 1

    def count(self) -> int:
        with self.lock:
            return self.received

    def start(self) -> None:
        self.push = vandra_sim.transports.push(self.run.url, "SIM2-HEALTHY", batch_period_ms=20,
                                               keep_streaming=True)

    def keeps_arriving(self, rounds: int = 3) -> bool:
        """Whether new data arrives in each of `rounds` waits of a few seconds."""
        for _ in range(rounds):
            before = self.count()
            if not wait_until(lambda: self.count() > before + 10, timeout=5.0):
                return False
        return True


def open_client(port: int, tls: bool) -> socket.socket:
    plain = socket.create_connection(("127.0.0.1", port), timeout=30)
    if not tls:
        return plain
    return unverified_tls_context().wrap_socket(plain, server_hostname="127.0.0.1")


def trickle(sock: socket.socket, head: bytes, body: bytes, stop: threading.Event, period: float = 1.0) -> None:
    """Sends the head, then the body a byte per `period` until stopped or closed."""
    try:
        sock.sendall(head)
        for byte in body:
            if stop.wait(period):
                return
            sock.sendall(bytes([byte]))
    except OSError:
        pass


@pytest.mark.parametrize("tls", [False, True], ids=["http", "https"])
def test_device_is_served_with_one_thread_beside_hostile_connections(tls: bool, tls_files: TlsFiles) -> None:
    with RunningServer(server_config(tls_files if tls else None, threads=1), lambda: device.interface) as run:
        device = Device(run, tls)
        device.start()
        try:
            assert wait_until(lambda: device.count() > 0, timeout=10)
            stop = threading.Event()
            sockets = [open_client(run.port, tls) for _ in range(12)]
            heads = [
                HEAD.encode(),  # a head that never ends
                (HEAD + "Transfer-Encoding: %63hunked\r\n").encode(),
                (HEAD + "Content-Length: 33000000\r\n\r\n").encode(),  # a large body sent slowly
                (HEAD + "Transfer-Encoding: chunked\r\n\r\n").encode(),
                (HEAD + "Content-Length: 1000\r\n\r\n").encode(),
                (HEAD + "Content-Length: 30000000\r\n\r\n").encode(),
            ] * 2
            senders = [threading.Thread(target=trickle, args=(sock, head, b"1" * 60, stop))
                       for sock, head in zip(sockets, heads)]
            idle = [open_client(run.port, False) for _ in range(20)]  # plain bytes never sent
            for sender in senders:
                sender.start()
            try:
                assert device.keeps_arriving()
            finally:
                stop.set()
                for sender in senders:
                    sender.join(30)
                for sock in sockets + idle:
                    sock.close()
            assert not any(sender.is_alive() for sender in senders)
        finally:
            device.push.stop()
        assert device.push.stats()["messages_dropped"] == 0


def test_slow_bodies_are_dropped_below_the_minimum_rate() -> None:
    with RunningServer(server_config(threads=1), lambda: None) as run:
        with socket.create_connection(("127.0.0.1", run.port), timeout=60) as sock:
            stop = threading.Event()
            # 20 bytes a second, far below the minimum once the grace is over.
            sender = threading.Thread(target=trickle, args=(
                sock, (HEAD + "Content-Length: 100000\r\n\r\n").encode(), b"1" * 100000, stop, 0.05))
            sender.start()
            try:
                assert read_all(sock) == b""  # dropped without an answer
            finally:
                stop.set()
                sender.join(30)
            assert not sender.is_alive()


MEMORY_SCRIPT = MEMORY_SCRIPT_START + """
received = []
interface = vantor.StreamDataInterface(False)
interface.register_raw_message_callback(lambda message, index: received.append(1))
server = vantor.TesriGen2HttpServer(config, lambda: interface)
port = vandra_sim.transports.bound_port(server)
push = vandra_sim.transports.push(f"http://127.0.0.1:{port}", "SIM2-M", batch_period_ms=20, keep_streaming=True)
before = peak_kib()
print("port", port, flush=True)
while (line := sys.stdin.readline().strip()) == "count":
    print("count", len(received), flush=True)
print("grown", peak_kib() - before, flush=True)
push.stop()
print("dropped", push.stats()["messages_dropped"], flush=True)
server.stop()
server.join()
"""


def header_flood(port: int, stop: threading.Event) -> None:
    """Short header lines as fast as the server reads them, on one connection."""
    lines = b"a: b\r\n" * 10000
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
            sock.sendall(HEAD.encode())
            while not stop.is_set():
                sock.sendall(lines)
    except OSError:
        pass  # refused and closed


def slow_large_body(port: int, stop: threading.Event) -> None:
    """A 30 MiB body: its first 4 MiB at once, then a trickle."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=30) as sock:
            sock.sendall((HEAD + f"Content-Length: {30 << 20}\r\n\r\n").encode() + bytes(4 << 20))
            while not stop.wait(0.5):
                sock.sendall(b"\0" * 200)
    except OSError:
        pass  # dropped


@pytest.mark.parametrize("attack, clients, bound_mib", [(header_flood, 8, 48), (slow_large_body, 40, 200)],
                         ids=["header-flood", "slow-large-bodies"])
def test_hostile_clients_keep_memory_bounded_and_the_device_served(
        attack: collections.abc.Callable[[int, threading.Event], None], clients: int, bound_mib: int) -> None:
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    child = subprocess.Popen([sys.executable, "-c", MEMORY_SCRIPT], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             text=True, env=env)
    stop = threading.Event()
    attackers: list[threading.Thread] = []
    try:
        port = tagged_line(child.stdout, "port")

        def count() -> int:
            child.stdin.write("count\n")
            child.stdin.flush()
            return tagged_line(child.stdout, "count")

        assert wait_until(lambda: count() > 0, timeout=10, interval=0.2)
        attackers = [threading.Thread(target=attack, args=(port, stop)) for _ in range(clients)]
        for attacker in attackers:
            attacker.start()
        for _ in range(3):  # the device's data keeps arriving meanwhile
            before = count()
            assert wait_until(lambda: count() > before + 10, timeout=5.0, interval=0.2)
        stop.set()
        for attacker in attackers:
            attacker.join(30)
        child.stdin.write("done\n")
        child.stdin.flush()
        grown_kib = tagged_line(child.stdout, "grown")
        assert tagged_line(child.stdout, "dropped") == 0
        assert child.wait(timeout=30) == 0
    finally:
        stop.set()
        for attacker in attackers:
            attacker.join(30)
        child.kill()
        child.wait()
    assert not any(attacker.is_alive() for attacker in attackers)
    if not under_sanitizer():  # a sanitizer's allocator holds freed memory back
        assert grown_kib < bound_mib * 1024, grown_kib


@pytest.mark.filterwarnings("ignore:ssl.TLSVersion.TLSv1_1 is deprecated:DeprecationWarning")
@pytest.mark.parametrize("options, accepted", [
    ({"maximum_version": ssl.TLSVersion.TLSv1_3, "minimum_version": ssl.TLSVersion.TLSv1_3}, True),
    ({"maximum_version": ssl.TLSVersion.TLSv1_2, "ciphers": "ECDHE-RSA-AES128-GCM-SHA256"}, True),
    ({"maximum_version": ssl.TLSVersion.TLSv1_2, "ciphers": "ECDHE-RSA-CHACHA20-POLY1305"}, True),
    ({"maximum_version": ssl.TLSVersion.TLSv1_2, "ciphers": "AES128-GCM-SHA256"}, False),  # no forward secrecy
    ({"maximum_version": ssl.TLSVersion.TLSv1_2, "ciphers": "ECDHE-RSA-AES128-SHA"}, False),  # CBC
    ({"maximum_version": ssl.TLSVersion.TLSv1_2, "ciphers": "ECDHE-RSA-AES256-SHA384"}, False),
    ({"maximum_version": ssl.TLSVersion.TLSv1_1, "ciphers": "ALL:@SECLEVEL=0"}, False),
])
def test_tls_versions_and_suites(options: dict[str, object], accepted: bool, tls_files: TlsFiles) -> None:
    with RunningServer(server_config(tls_files, threads=1), lambda: None) as run:
        context = unverified_tls_context()
        if "ciphers" in options:
            context.set_ciphers(typing.cast(str, options["ciphers"]))
        context.minimum_version = typing.cast(ssl.TLSVersion, options.get("minimum_version",
                                                                          ssl.TLSVersion.MINIMUM_SUPPORTED))
        context.maximum_version = typing.cast(ssl.TLSVersion, options["maximum_version"])
        plain = socket.create_connection(("127.0.0.1", run.port), timeout=10)
        try:
            if accepted:
                with context.wrap_socket(plain, server_hostname="127.0.0.1") as sock:
                    sock.sendall((HEAD + "Connection: close\r\nContent-Length: 0\r\n\r\n").encode())
                    assert read_all(sock).startswith(b"HTTP/1.1 ")
            else:
                with pytest.raises(ssl.SSLError):
                    context.wrap_socket(plain, server_hostname="127.0.0.1")
        finally:
            plain.close()


@pytest.mark.parametrize("name, value", [("threads", 0), ("threads", -1), ("address", "127.0.0.1\0evil")])
def test_threads_below_one_and_address_with_nul_are_refused(name: str, value: object) -> None:
    assert_assignment_refused(server_config(), name, value, ValueError, match=name)


PASS_PHRASE_SCRIPT = """
import signal, sys, tesri.vantor as vantor
config = vantor.HttpServerConfig()
config.address, config.port = "127.0.0.1", 0
certificate = vantor.Certificate()
certificate.cert, certificate.key, certificate.key_password = sys.argv[1], sys.argv[2], sys.argv[3]
config.certificate = certificate
try:
    vantor.TesriGen2HttpServer(config, lambda: None)
    print("started")
except RuntimeError as error:
    print("refused:", error)
"""


@pytest.mark.parametrize("password, message", [
    ("", "is encrypted and no key_password is set"),
    ("wrong", "wrong key_password"),
])
def test_encrypted_key_never_prompts_and_names_the_fault(password: str, message: str, tls_files: TlsFiles) -> None:
    # Under a terminal of its own, where OpenSSL's default would ask for the
    # pass phrase and wait.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    pid, terminal = os.forkpty()
    if pid == 0:  # the child: never returns
        try:
            os.execve(sys.executable, [sys.executable, "-c", PASS_PHRASE_SCRIPT, tls_files.cert,
                                       tls_files.encrypted_key, password], env)
        finally:
            os._exit(127)
    output = b""
    try:
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            ready, _, _ = select.select([terminal], [], [], 1.0)
            if not ready:
                continue
            try:
                chunk = os.read(terminal, 4096)
            except OSError:  # the child has ended and closed the terminal
                break
            if not chunk:
                break
            output += chunk
    finally:
        if os.waitpid(pid, os.WNOHANG)[0] == 0:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        os.close(terminal)
    text = output.decode(errors="replace")
    assert "pass phrase" not in text.lower(), text
    assert "refused: HTTP streaming server could not start:" in text and message in text, text


INTERRUPT_SCRIPT = """
import signal, sys, threading, time, http.client
import tesri.vantor as vantor
signal.signal(signal.SIGINT, signal.default_int_handler)  # even when started with SIGINT ignored
entered = threading.Event()

def factory():
    entered.set()
    time.sleep(120)

config = vantor.HttpServerConfig()
config.address, config.port, config.use_ssl, config.threads = "127.0.0.1", 0, False, 1
server = vantor.TesriGen2HttpServer(config, factory)
import vandra_sim
port = vandra_sim.transports.bound_port(server)

def post():
    try:
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
        connection.request("POST", "/zendel/v1/stream", body=b"",
                           headers={"X-Zendel-Serial": "SIM2-I", "X-Zendel-Session": "i1"})
        connection.getresponse().read()
    except OSError:
        pass

threading.Thread(target=post, daemon=True).start()
entered.wait(30)
server.stop()
print("joining", flush=True)
try:
    server.join()
    print("joined", flush=True)
except KeyboardInterrupt:
    print("interrupted", flush=True)
import os
os._exit(0)
"""


def test_ctrl_c_reaches_join_while_a_factory_runs_after_stop() -> None:
    # The script leaves with os._exit while its server's threads are not joined.
    child = start_python(INTERRUPT_SCRIPT, exits_with_threads=True)
    try:
        while (line := child.stdout.readline()) and line.strip() != "joining":
            pass
        assert line.strip() == "joining"
        time.sleep(0.2)  # inside join(), waiting for the factory's thread
        child.send_signal(signal.SIGINT)
        # Long before the factory's two minutes are over.
        out, err = child.communicate(timeout=30)
        assert "interrupted" in out.split(), (out, err)
    finally:
        child.kill()
        child.wait()
