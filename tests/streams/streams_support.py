"""Helpers of the stream-delivery tests: a thread-safe collector for callback
arguments."""

from __future__ import annotations

import threading
import time
from typing import Any, Callable

import vandra_sim

STREAMS = vandra_sim.streams


class Collector:
    """Callable that records its calls; waits are bounded by a deadline."""

    def __init__(self, action: Callable[..., Any] | None = None) -> None:
        self.calls: list[tuple[tuple[Any, ...], dict[str, Any]]] = []
        self._lock = threading.Lock()
        self._changed = threading.Condition(self._lock)
        self._action = action

    def __call__(self, *args: Any, **kwargs: Any) -> Any:
        with self._lock:
            self.calls.append((args, kwargs))
            self._changed.notify_all()
        if self._action is not None:
            return self._action(*args, **kwargs)
        return None

    def wait_for(self, count: int, timeout: float = 10.0) -> bool:
        deadline = time.monotonic() + timeout
        with self._lock:
            while len(self.calls) < count:
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return False
                self._changed.wait(remaining)
            return True

    @property
    def args(self) -> list[tuple[Any, ...]]:
        with self._lock:
            return [call[0] for call in self.calls]

