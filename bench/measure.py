"""Measuring a library action beside its baselines in the same run: the
rounds of the library and of its baselines alternate, so that all of them see
the same load. A figure is the median over ROUNDS rounds with its spread (the
lowest and highest round); a ratio is taken per round, library against the
baselines of the same round.
"""

from __future__ import annotations

import statistics
import time
from collections.abc import Callable, Sequence
from dataclasses import dataclass
from typing import Any

ROUNDS = 9


def per_second(items: float, seconds: float, unit: str) -> str:
    """A rate such as "1.29 M samples/s"."""
    rate = items / seconds
    for scale, prefix in ((1e9, "G"), (1e6, "M"), (1e3, "k")):
        if rate >= scale:
            return f"{rate / scale:.3g} {prefix} {unit}/s"
    return f"{rate:.3g} {unit}/s"


def microseconds(seconds: float) -> str:
    return f"{seconds * 1e6:.2f} µs"


def spread(values: Sequence[float], digits: int = 2, unit: str = "x") -> str:
    """"2.61x (2.48-2.70)": the median and, in brackets, the lowest and
    highest value."""
    return (f"{statistics.median(values):.{digits}f}{unit} "
            f"({min(values):.{digits}f}-{max(values):.{digits}f})")


def percentile(values: Sequence[float], fraction: float) -> float:
    """The value below which `fraction` of the values lie (nearest rank)."""
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, round(fraction * len(ordered)) - 1))]


@dataclass
class Rounds:
    """Seconds of every timed round: of the library, and of each baseline."""
    library: list[float]
    baselines: list[list[float]]

    def median(self, which: int = -1) -> float:
        """Median seconds of the library (-1) or of baseline `which`."""
        return statistics.median(self.library if which < 0 else self.baselines[which])

    def ratios(self, which: int = 0) -> list[float]:
        """Per round: baseline `which` seconds over library seconds (above 1:
        the library is faster)."""
        return [b / a for a, b in zip(self.library, self.baselines[which])]


class Ratios:
    """Measures a library action beside its baselines and reports the result."""

    def __init__(self, benchmark: Any, lines: list[str]) -> None:
        self._benchmark = benchmark
        self._lines = lines

    def measure(self, library: Callable[[], None], baselines: Sequence[Callable[[], None]],
                prepare: Callable[[], None] | None = None, rounds: int = ROUNDS) -> Rounds | None:
        """Times `library` and each baseline over `rounds` alternating rounds
        after one warm-up round. In a smoke run (--benchmark-disable) every
        action runs once and the result is None.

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

        self._benchmark.pedantic(library, setup=before_library, rounds=rounds, warmup_rounds=1)
        if self._benchmark.disabled:
            return None
        # The first baseline round ran beside the library's warm-up round.
        return Rounds(list(self._benchmark.stats.stats.data), [times[1:] for times in baseline_seconds])

    def report(self, line: str, **figures: float) -> None:
        """Keeps the line for the session's summary and the figures in the
        benchmark's extra_info (written out by --benchmark-json)."""
        self._benchmark.extra_info.update(figures)
        self._lines.append(line)

    @property
    def disabled(self) -> bool:
        return bool(self._benchmark.disabled)
