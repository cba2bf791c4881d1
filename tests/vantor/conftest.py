"""Fixtures of the second-generation device-control tests."""

from __future__ import annotations

import time
from typing import Callable, Iterator

import pytest

import vandra_sim
from tesri import vantor

SERIAL = "SIM2-A"
OTHER_SERIAL = "SIM2-B"


def wait_until(predicate: Callable[[], bool], timeout: float = 5.0) -> bool:
    """Polls `predicate` until it holds or the deadline passes."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.01)
    return predicate()


@pytest.fixture(autouse=True)
def gen2_sim() -> Iterator[object]:
    """A clean simulator for every test, cleaned again afterwards."""
    sim = vandra_sim.gen2
    sim.reset()
    yield sim
    sim.wait_idle(5.0)
    sim.reset()


@pytest.fixture
def client() -> Iterator[vantor.DeviceClient]:
    c = vantor.DeviceClient()
    yield c
    c.disconnect_all()


@pytest.fixture
def device(gen2_sim, client) -> vantor.Device:
    gen2_sim.add_device(SERIAL, ip="192.168.7.2")
    return client.connect(vantor.DeviceTarget(serial=SERIAL))


def calls_of(operation: str) -> list[tuple[str, str, list[str]]]:
    """Logged simulator calls of one operation."""
    return [call for call in vandra_sim.gen2.calls() if call[1] == operation]
