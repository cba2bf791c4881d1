"""Helpers shared by the second-generation device-control tests."""

from __future__ import annotations

import time
from typing import Callable

import vandra_sim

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


def calls_of(operation: str) -> list[tuple[str, str, list[str]]]:
    """Logged simulator calls of one operation."""
    return [call for call in vandra_sim.gen2.calls() if call[1] == operation]
