"""Measuring a library action beside its baselines in the same run: the
rounds of the library and of its baselines alternate, so that all of them see
the same load, and each figure is the median of ROUNDS rounds.
"""

from __future__ import annotations

import statistics
import time
from collections.abc import Callable, Sequence
from typing import Any

ROUNDS = 5


def per_second(items: float, seconds: float, unit: str) -> str:
    """A rate such as "1.29 M samples/s"."""
    rate = items / seconds
    for scale, prefix in ((1e9, "G"), (1e6, "M"), (1e3, "k")):
        if rate >= scale:
            return f"{rate / scale:.3g} {prefix} {unit}/s"
    return f"{rate:.3g} {unit}/s"


def microseconds(seconds: float) -> str:
    return f"{seconds * 1e6:.2f} µs"


class Ratios:
    """Measures a library action beside its baselines and reports the result."""

    def __init__(self, benchmark: Any, lines: list[str]) -> None:
        self._benchmark = benchmark
        self._lines = lines

    def measure(self, library: Callable[[], None], baselines: Sequence[Callable[[], None]],
                prepare: Callable[[], None] | None = None) -> list[float] | None:
        """Median seconds of `library`, then of each baseline, over ROUNDS
        alternating rounds after one warm-up round. In a smoke run
        (--benchmark-disable) every action runs once and the result is None.

        `prepare` runs before every library round, outside the timing: the
        library action times only what `prepare` cannot do ahead.
        """
        baseline_seconds: list[list[float]] = [[] for _ in baselines]

        def before_library() -> None:
            for times, baseline in zip(baseline_seconds, baselines):
                start = time.perf_counter()
                baseline()
                times.append(time.perf_counter() - start)
            if prepare is not None:
                prepare()

        self._benchmark.pedantic(library, setup=before_library, rounds=ROUNDS, warmup_rounds=1)
        if self._benchmark.disabled:
            return None
        # The first baseline round ran beside the library's warm-up round.
        return [self._benchmark.stats.stats.median] + [statistics.median(times[1:]) for times in baseline_seconds]

    def report(self, line: str, **figures: float) -> None:
        """Keeps the line for the session's summary and the figures in the
        benchmark's extra_info (written out by --benchmark-json)."""
        self._benchmark.extra_info.update(figures)
        self._lines.append(line)
