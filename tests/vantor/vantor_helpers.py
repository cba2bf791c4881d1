"""Helpers shared by the second-generation device-control tests."""

from __future__ import annotations

import vandra_sim

SERIAL = "SIM2-A"
OTHER_SERIAL = "SIM2-B"


def calls_of(operation: str) -> list[tuple[str, str, list[str]]]:
    """Logged simulator calls of one operation."""
    return [call for call in vandra_sim.gen2.calls() if call[1] == operation]
