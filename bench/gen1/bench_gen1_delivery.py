"""Delivery rates of the first-generation observer, each beside a baseline
measured in the same run.

    python -m pytest bench/gen1 --benchmark-only

- IMU samples per second into a no-op handler, against building the same
  MotionData objects (nine attribute assignments each) in pure Python.
- 1408x1408x3 images per second (zero-copy arrays), against numpy arrays
  built from a bytes copy of the same frame.
"""

from __future__ import annotations

import time
from collections.abc import Callable, Iterator
from typing import Any

import numpy as np
import pytest

import tesri.sdk as sdk
import vandra_sim
import velkin_tools.core.sensor_data as sensor_data

SDT = sdk.StreamingDataType
IMU_BATCHES = 200
IMU_SAMPLES_PER_BATCH = 100
IMAGES = 100
WIDTH = HEIGHT = 1408
U8C3 = 2
DEADLINE_SECONDS = 120.0

sim = vandra_sim.gen1


def wait_for(predicate: Callable[[], bool]) -> None:
    deadline = time.monotonic() + DEADLINE_SECONDS
    while not predicate():
        if time.monotonic() > deadline:
            raise TimeoutError("events did not arrive")
        time.sleep(0.001)


class NoOp:
    def on_imu_received(self, samples: list[Any], index: int) -> None:
        pass

    def on_image_received(self, image: Any, record: Any) -> None:
        pass


@pytest.fixture
def subscribed() -> Iterator[None]:
    sim.reset()
    config = sdk.StreamingSubscriptionConfig()
    config.message_queue_size[SDT.Imu] = IMU_BATCHES
    config.message_queue_size[SDT.Rgb] = IMAGES
    client = sdk.StreamingClient()
    client.subscription_config = config
    client.set_streaming_client_observer(NoOp())
    client.subscribe()
    yield
    client.unsubscribe()
    sim.reset()


def rate(benchmark: Any, items: int) -> None:
    if benchmark.stats is None:  # a smoke run with --benchmark-disable measures nothing
        return
    benchmark.extra_info["per_second"] = items / benchmark.stats.stats.mean


@pytest.mark.benchmark(group="imu samples")
def test_imu_delivery(benchmark: Any, subscribed: None) -> None:
    def deliver() -> None:
        target = sim.delivered()["imu"] + IMU_BATCHES
        sim.emit_imu_burst(IMU_BATCHES, IMU_SAMPLES_PER_BATCH)
        wait_for(lambda: sim.delivered()["imu"] >= target)

    benchmark.pedantic(deliver, rounds=5, warmup_rounds=1)
    assert sim.dropped()["imu"] == 0
    rate(benchmark, IMU_BATCHES * IMU_SAMPLES_PER_BATCH)


@pytest.mark.benchmark(group="imu samples")
def test_imu_baseline_pure_python(benchmark: Any) -> None:
    handler = NoOp().on_imu_received
    motion = sensor_data.MotionData

    def build() -> None:
        for b in range(IMU_BATCHES):
            samples = []
            for k in range(IMU_SAMPLES_PER_BATCH):
                sample = motion()
                sample.accel_valid = True
                sample.gyro_valid = True
                sample.mag_valid = False
                sample.temperature = 35.0
                sample.capture_timestamp_ns = k * 1000
                sample.arrival_timestamp_ns = k * 1000 + 2
                sample.accel_msec2 = [0.01, -0.5, 9.81]
                sample.gyro_radsec = [0.001, 0.002, -0.003]
                sample.mag_tesla = [0.0, 0.0, 0.0]
                samples.append(sample)
            handler(samples, b % 2)

    benchmark.pedantic(build, rounds=5, warmup_rounds=1)
    rate(benchmark, IMU_BATCHES * IMU_SAMPLES_PER_BATCH)


@pytest.mark.benchmark(group="1408x1408x3 images")
def test_image_delivery(benchmark: Any, subscribed: None) -> None:
    def deliver() -> None:
        target = sim.delivered()["rgb"] + IMAGES
        sim.emit_image_burst(IMAGES, U8C3, WIDTH, HEIGHT)
        wait_for(lambda: sim.delivered()["rgb"] >= target)

    benchmark.pedantic(deliver, rounds=5, warmup_rounds=1)
    assert sim.dropped()["rgb"] == 0
    rate(benchmark, IMAGES)


@pytest.mark.benchmark(group="1408x1408x3 images")
def test_image_baseline_bytes_copy(benchmark: Any) -> None:
    frame = np.zeros((HEIGHT, WIDTH, 3), dtype=np.uint8).tobytes()
    handler = NoOp().on_image_received

    def build() -> None:
        for _ in range(IMAGES):
            handler(np.frombuffer(bytes(bytearray(frame)), dtype=np.uint8).reshape(HEIGHT, WIDTH, 3), None)

    benchmark.pedantic(build, rounds=5, warmup_rounds=1)
    rate(benchmark, IMAGES)
