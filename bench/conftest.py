"""What every Python benchmark shares: the Ratios fixture (see measure.py)
and a summary of the ratios at the end of the session.

With --benchmark-disable every action runs once and nothing is measured,
which makes a quick smoke run of the benchmarks.
"""

from __future__ import annotations

import os

# numpy's BLAS worker threads spin on idle cores and only add noise here; the
# variable must be set before numpy is first imported.
os.environ["OPENBLAS_NUM_THREADS"] = "1"

from typing import Any

import pytest
from measure import ROUNDS, Ratios

LINES = pytest.StashKey[list[str]]()


@pytest.fixture
def ratios(benchmark: Any, request: pytest.FixtureRequest) -> Ratios:
    return Ratios(benchmark, request.config.stash.setdefault(LINES, []))


def pytest_terminal_summary(terminalreporter: Any, config: pytest.Config) -> None:
    lines = config.stash.get(LINES, [])
    if lines:
        terminalreporter.write_sep(
            "=", f"against baselines of the same run: median (lowest-highest) of {ROUNDS} alternating rounds")
        for line in lines:
            terminalreporter.write_line(line)
