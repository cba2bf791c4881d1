"""Fixtures of the transport tests: servers on 127.0.0.1 with ephemeral
ports, throwaway TLS certificates and raw HTTP helpers."""

from __future__ import annotations

import http.client
import os
import ssl
import struct
from dataclasses import dataclass

import tesri.vantor as vantor
import vandra_sim

STREAM_PATH = "/zendel/v1/stream"
CLOSE_PATH = "/zendel/v1/close"
FACTORY_CALIBRATION = 0x800A


def under_sanitizer() -> bool:
    """Whether this process runs under AddressSanitizer or ThreadSanitizer
    (preloaded by scripts/sanitize.sh), whose allocators change what memory
    and thread limits measure."""
    return any(name in os.environ.get("LD_PRELOAD", "") for name in ("libasan", "libtsan"))


def frame(message_id: int, timestamp_ns: int, payload: bytes) -> bytes:
    """One message frame of a device's request body."""
    return struct.pack("<HqI", message_id, timestamp_ns, len(payload)) + payload


@dataclass
class TlsFiles:
    cert: str
    key: str
    encrypted_key: str
    key_password: str


@dataclass
class ClientTls:
    """A CA, a client certificate it signed (plain and encrypted key) and a
    client certificate it did not sign."""
    ca: str
    cert: str
    key: str
    encrypted_key: str
    key_password: str
    stranger_cert: str
    stranger_key: str


def server_config(tls: TlsFiles | None = None, threads: int = 4) -> vantor.HttpServerConfig:
    config = vantor.HttpServerConfig()
    config.address = "127.0.0.1"
    config.port = 0
    config.threads = threads
    config.use_ssl = tls is not None
    if tls is not None:
        certificate = vantor.Certificate()
        certificate.cert = tls.cert
        certificate.key = tls.key
        config.certificate = certificate
    return config


def unverified_tls_context() -> ssl.SSLContext:
    """A client TLS context that does not check the server's certificate."""
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


class RunningServer:
    """A TesriGen2HttpServer with its port and base URL; stopped on exit."""

    def __init__(self, config: vantor.HttpServerConfig, handler: object,
                 time_sync_ref: vantor.TimeSyncRef | None = None) -> None:
        self.tls = config.use_ssl
        self.server = vantor.TesriGen2HttpServer(config, handler, time_sync_ref)
        self.port = vandra_sim.transports.bound_port(self.server)
        self.url = f"{'https' if self.tls else 'http'}://127.0.0.1:{self.port}"

    def __enter__(self) -> RunningServer:
        return self

    def __exit__(self, *exc: object) -> None:
        self.server.stop()
        self.server.join()

    def connection(self, timeout: float = 10.0) -> http.client.HTTPConnection:
        if self.tls:
            return http.client.HTTPSConnection("127.0.0.1", self.port, timeout=timeout,
                                               context=unverified_tls_context())
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def post(self, path: str, body: bytes, headers: dict[str, str]) -> int:
        connection = self.connection()
        try:
            connection.request("POST", path, body=body, headers=headers)
            response = connection.getresponse()
            response.read()
            return response.status
        finally:
            connection.close()

    def post_batch(self, serial: str, session: str, frames: list[bytes],
                   device_time_ns: int | None = None) -> int:
        headers = {"X-Zendel-Serial": serial, "X-Zendel-Session": session,
                   "Content-Type": "application/octet-stream"}
        if device_time_ns is not None:
            headers["X-Zendel-Device-Time-Ns"] = str(device_time_ns)
        return self.post(STREAM_PATH, b"".join(frames), headers)

    def close_session(self, serial: str, session: str) -> int:
        return self.post(CLOSE_PATH, b"", {"X-Zendel-Serial": serial, "X-Zendel-Session": session})
