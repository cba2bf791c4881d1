"""Fixtures of the transport tests: a clean transports simulator for every
test, throwaway TLS certificates and a HOME without streaming certificates."""

from __future__ import annotations

import subprocess
from collections.abc import Iterator
from pathlib import Path

import pytest

import vandra_sim
from transports_helpers import ClientTls, TlsFiles


@pytest.fixture(autouse=True)
def reset_transports() -> Iterator[None]:
    vandra_sim.transports.reset()
    yield
    vandra_sim.transports.reset()


@pytest.fixture(scope="session")
def tls_files(tmp_path_factory: pytest.TempPathFactory) -> TlsFiles:
    folder = tmp_path_factory.mktemp("tls")
    cert, key, encrypted = folder / "server.pem", folder / "server.key", folder / "server-enc.key"
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out", str(cert),
         "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
        check=True, capture_output=True, timeout=60)
    subprocess.run(
        ["openssl", "pkey", "-in", str(key), "-aes256", "-passout", "pass:open-sesame", "-out", str(encrypted)],
        check=True, capture_output=True, timeout=60)
    return TlsFiles(str(cert), str(key), str(encrypted), "open-sesame")


@pytest.fixture(scope="session")
def client_tls(tmp_path_factory: pytest.TempPathFactory) -> ClientTls:
    folder = tmp_path_factory.mktemp("client-tls")

    def openssl(*args: str) -> None:
        subprocess.run(["openssl", *args], check=True, capture_output=True, timeout=60)

    ca, ca_key = folder / "ca.pem", folder / "ca.key"
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(ca_key), "-out", str(ca),
            "-days", "2", "-subj", "/CN=Test device CA")
    cert, key, request = folder / "device.pem", folder / "device.key", folder / "device.csr"
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out", str(request),
            "-subj", "/CN=SIM2-E2E")
    openssl("x509", "-req", "-in", str(request), "-CA", str(ca), "-CAkey", str(ca_key), "-CAcreateserial",
            "-out", str(cert), "-days", "2")
    encrypted = folder / "device-enc.key"
    openssl("pkey", "-in", str(key), "-aes256", "-passout", "pass:device-secret", "-out", str(encrypted))
    stranger, stranger_key = folder / "stranger.pem", folder / "stranger.key"
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(stranger_key), "-out", str(stranger),
            "-days", "2", "-subj", "/CN=SIM2-E2E")
    return ClientTls(str(ca), str(cert), str(key), str(encrypted), "device-secret", str(stranger),
                     str(stranger_key))


@pytest.fixture
def no_default_certs(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Path:
    """A HOME without streaming certificates."""
    monkeypatch.setenv("HOME", str(tmp_path))
    return tmp_path
