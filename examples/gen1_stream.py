"""Stream from a first-generation device for a few seconds.

Connects the default device, starts streaming, subscribes an observer and
prints per-stream rates and image shapes once a second, then stops cleanly.

    python examples/gen1_stream.py [seconds]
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
    try:
        started = time.monotonic()
        while time.monotonic() - started < seconds:
            time.sleep(1.0)
            counts, shapes = observer.take()
            rates = ", ".join(f"{name} {count}/s" for name, count in sorted(counts.items()))
            print(rates or "no data")
            for name, shape in sorted(shapes.items()):
                print(f"  {name}: {shape}")
    finally:
        client.unsubscribe()
        streaming.stop_streaming()
    for failure in observer.failures:
        print(f"failure: {failure}")
    print("Stopped.")
    return 0


if __name__ == "__main__":
    sys.exit(main(float(sys.argv[1]) if len(sys.argv) > 1 else 3.0))
