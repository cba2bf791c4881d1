"""Fixtures of the second-generation device-control tests."""

from __future__ import annotations

from typing import Iterator

import pytest

import vandra_sim
from tesri import vantor
from vantor_helpers import SERIAL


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
