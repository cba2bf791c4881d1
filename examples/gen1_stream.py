"""Stream from a first-generation device for a few seconds.

Connects the default device, starts streaming, subscribes an observer and
prints what arrived once a second; after it stops, a table of per-stream rates
and the image shape of each camera.

    .venv/bin/python examples/gen1_stream.py [seconds]
"""

from __future__ import annotations

import sys
import threading
import time
from collections import Counter
from typing import Any

import tesri.sdk as sdk

CAMERA_NAMES = {int(camera): camera.name for camera in sdk.CameraId.__members__.values()}


class RateObserver:
    """Counts what arrives per stream; handlers run on the library's threads."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self.counts: Counter[str] = Counter()
        self.shapes: dict[str, tuple[int, ...]] = {}
        self.failures: list[str] = []

    def take(self) -> tuple[Counter[str], dict[str, tuple[int, ...]]]:
        with self._lock:
            counts, self.counts = self.counts, Counter()
            return counts, dict(self.shapes)

    def on_image_received(self, image: Any, record: Any) -> None:
        name = CAMERA_NAMES.get(record.camera_id, str(record.camera_id))
        with self._lock:
            self.counts[name] += 1
            self.shapes[name] = image.shape

    def on_imu_received(self, samples: list[Any], index: int) -> None:
        with self._lock:
            self.counts[f"imu{index}"] += len(samples)

    def on_audio_received(self, audio: Any, record: Any) -> None:
        with self._lock:
            self.counts["audio samples"] += len(audio.data)

    def on_magneto_received(self, sample: Any) -> None:
        with self._lock:
            self.counts["magnetometer"] += 1

    def on_baro_received(self, sample: Any) -> None:
        with self._lock:
            self.counts["barometer"] += 1

    def on_streaming_client_failure(self, code: sdk.ErrorCode, message: str) -> None:
        with self._lock:
            self.failures.append(f"{code.name}: {message}")


def print_rates(per_second: list[Counter[str]]) -> None:
    """A table of records per second: one row per stream, one column per second."""
    names = sorted({name for counts in per_second for name in counts})
    print("Per-stream rates (records per second):")
    print(f"  {'stream':<16}" + "".join(f"{f'{second}s':>10}" for second in range(1, len(per_second) + 1)))
    for name in names:
        print(f"  {name:<16}" + "".join(f"{counts[name]:>10}" for counts in per_second))


def main(seconds: float) -> int:
    device = sdk.DeviceClient().connect()
    info = device.info
    print(f"Connected to {info.model} {info.serial}")

    streaming = device.streaming_manager
    streaming.start_streaming()
    client = streaming.streaming_client
    observer = RateObserver()
    client.set_streaming_client_observer(observer)
    client.subscribe()
    per_second: list[Counter[str]] = []
    shapes: dict[str, tuple[int, ...]] = {}
    try:
        started = time.monotonic()
        while time.monotonic() - started < seconds:
            time.sleep(1.0)
            counts, shapes = observer.take()
            per_second.append(counts)
            print(f"[{len(per_second)}s] {len(counts)} streams, {sum(counts.values())} records")
    finally:
        client.unsubscribe()
        streaming.stop_streaming()
    print_rates(per_second)
    for name, shape in sorted(shapes.items()):
        print(f"  {name} image shape: {shape}")
    for failure in observer.failures:
        print(f"failure: {failure}")
    print("Stopped.")
    return 0


if __name__ == "__main__":
    sys.exit(main(float(sys.argv[1]) if len(sys.argv) > 1 else 3.0))
