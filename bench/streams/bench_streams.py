"""Delivery and conversion rates of IMU samples, each beside a pure-Python
baseline that builds the same velkin_tools objects with the same attributes
and calls the same callable, measured in the same run.

Run manually:
    PYTHONPATH=<build>/python python3 -m pytest bench/streams/bench_streams.py --benchmark-only -s

Each benchmark stores "ratio" (baseline time / library time per sample, so
above 1 means the library is faster) in its extra_info and prints it.
"""

from __future__ import annotations

import os

# numpy's BLAS worker threads spin on idle cores and only add noise here.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import time
from typing import Any, Callable

import pytest

import tesri.vantor as vantor
import vandra_sim
import velkin_tools.core.sensor_data as sd

STREAMS = vandra_sim.streams
MESSAGES = 1000  # 10 samples each
ROUNDS = 9
SAMPLES = MESSAGES * 10


def noop(*args: Any) -> None:
    pass


def sample_values(converter: vantor._flatbufferOssConverter, messages: list) -> list[tuple]:
    """The attribute values of every sample, as plain Python values."""
    values = []
    for message in messages:
        for m in converter.to_imu(message):
            values.append((m.accel_valid, m.gyro_valid, m.mag_valid, m.temperature, m.capture_timestamp_ns,
                           m.arrival_timestamp_ns, list(m.accel_msec2), list(m.gyro_radsec), list(m.mag_tesla)))
    return values


def build_in_python(values: list[tuple], callable_: Callable[..., Any], label: str = "imu-left") -> None:
    MotionData = sd.MotionData
    for accel_valid, gyro_valid, mag_valid, temperature, capture, arrival, accel, gyro, mag in values:
        m = MotionData()
        m.accel_valid = accel_valid
        m.gyro_valid = gyro_valid
        m.mag_valid = mag_valid
        m.temperature = temperature
        m.capture_timestamp_ns = capture
        m.arrival_timestamp_ns = arrival
        m.accel_msec2 = [accel[0], accel[1], accel[2]]
        m.gyro_radsec = [gyro[0], gyro[1], gyro[2]]
        m.mag_tesla = [mag[0], mag[1], mag[2]]
        callable_(m, label)


def interleaved(library: Callable[[], None], baseline: Callable[[], None]) -> tuple[float, float]:
    """Best times of the two, measured in alternating rounds."""
    best = [float("inf"), float("inf")]
    for _ in range(ROUNDS):
        for slot, action in enumerate((library, baseline)):
            start = time.perf_counter()
            action()
            best[slot] = min(best[slot], time.perf_counter() - start)
    return best[0], best[1]


@pytest.fixture(scope="module")
def imu_messages() -> list:
    return [STREAMS.make_message("imu", index=i, timestamp_ns=10**9 + i * 10**7) for i in range(MESSAGES)]


def test_imu_callback_delivery(benchmark, imu_messages):
    sdi = vantor.StreamDataInterface(False)
    sdi.set_imu_queue_size(SAMPLES * 2)
    sdi.register_imu_callback(noop)

    def deliver() -> None:
        # The messages arrive as from a transport thread; this thread waits
        # with the interpreter lock released, as a script would.
        target = STREAMS.counters(sdi)["delivered"] + SAMPLES
        STREAMS.push_many(sdi, imu_messages)
        if not STREAMS.wait_delivered(sdi, target, 60.0):
            raise TimeoutError("samples were not delivered")

    benchmark.pedantic(deliver, rounds=ROUNDS, iterations=1, warmup_rounds=1)
    values = sample_values(vantor._flatbufferOssConverter(False), imu_messages)
    # Library and baseline rounds alternate, so that both see the same load.
    library_seconds, baseline_seconds = interleaved(deliver, lambda: build_in_python(values, noop))
    ratio = baseline_seconds / library_seconds
    benchmark.extra_info.update(
        samples=SAMPLES,
        library_samples_per_s=SAMPLES / library_seconds,
        baseline_samples_per_s=SAMPLES / baseline_seconds,
        ratio=ratio,
    )
    print(f"\nIMU delivery: library {SAMPLES / library_seconds:,.0f}/s, "
          f"Python baseline {SAMPLES / baseline_seconds:,.0f}/s, ratio {ratio:.2f}")
    sdi.clear_callbacks()
    assert STREAMS.counters(sdi)["dropped"] == 0


def test_to_imu_conversion(benchmark, imu_messages):
    converter = vantor._flatbufferOssConverter(False)

    def convert() -> None:
        for message in imu_messages:
            noop(converter.to_imu(message), "imu-left")

    benchmark.pedantic(convert, rounds=ROUNDS, iterations=1, warmup_rounds=1)
    values = sample_values(converter, imu_messages)

    def baseline() -> None:
        for start in range(0, len(values), 10):
            batch: list = []
            build_in_python(values[start:start + 10], lambda m, label: batch.append(m))
            noop(batch, "imu-left")

    library_seconds, baseline_seconds = interleaved(convert, baseline)
    ratio = baseline_seconds / library_seconds
    benchmark.extra_info.update(
        samples=SAMPLES,
        library_samples_per_s=SAMPLES / library_seconds,
        baseline_samples_per_s=SAMPLES / baseline_seconds,
        ratio=ratio,
    )
    print(f"\nto_imu: library {SAMPLES / library_seconds:,.0f} samples/s, "
          f"Python baseline {SAMPLES / baseline_seconds:,.0f}/s, ratio {ratio:.2f}")
