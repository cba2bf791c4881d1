"""Delivery by the first-generation observer on its library thread, each
figure a ratio against a baseline measured in the same run.

    PYTHONPATH=<build>/python python3 -m pytest bench/gen1 --benchmark-only

The simulator queues each burst of events while the delivery thread is held
in a barometer handler; the timing starts when that handler returns and ends
when a second barometer event behind the burst arrives. So only delivery is
timed: neither building the events nor waiting for them by polling.

- IMU samples per second into a no-op handler, against building the same
  MotionData objects (nine attribute assignments each) in pure Python, a list
  per batch as the library hands them over, and calling the handler.
- 1408x1408x3 images per second (zero-copy arrays over the library's pixels
  and an ImageDataRecord each), against the same work in pure Python: a
  zero-copy numpy array over an existing frame and an ImageDataRecord with
  its nine attributes assigned, per image.
- The cost of one image handler call on the library thread beyond the no-op
  handler itself, as a burst average, against one wake-up of a waiting
  Python thread; and the latency of isolated images (one every 2 ms) from
  their emission to the handler, p50 and p99, against the latency of waking
  a waiting Python thread the same way.
"""

from __future__ import annotations

import threading
import time
from collections.abc import Callable, Iterator
from typing import Any

import numpy as np
import pytest
from measure import Ratios, microseconds, per_second, percentile, spread
from python_baselines import image_array_view, image_record_in_python, motions_in_python

import tesri.sdk as sdk
import vandra_sim
import velkin_tools.core.sensor_data as sensor_data

SDT = sdk.StreamingDataType
IMU_BATCHES = 1000
IMU_SAMPLES_PER_BATCH = 100
IMAGES = 10000
HANDLER_CALLS = 10000
ISOLATED_EVENTS = 1000
EVENT_SPACING_SECONDS = 0.002
THREAD_WAKEUPS = 200
WIDTH = HEIGHT = 1408
U8C3 = 2
TIMEOUT_SECONDS = 120.0
# Barometer pressures that mark the events around a burst.
HOLD = 1.0
DONE = 2.0

sim = vandra_sim.gen1


class Observer:
    """No-op handlers, and the two barometer markers around each burst."""

    def __init__(self) -> None:
        self.held = threading.Event()
        self.released = threading.Event()
        self.done = threading.Event()

    def on_baro_received(self, sample: Any) -> None:
        if sample.pressure == HOLD:
            self.held.set()
            self.released.wait(TIMEOUT_SECONDS)
        else:
            self.done.set()

    def on_imu_received(self, samples: list[Any], index: int) -> None:
        pass

    def on_image_received(self, image: Any, record: Any) -> None:
        pass


class Burst:
    """A burst of events queued before the timing and delivered in it."""

    def __init__(self, observer: Observer, emit: Callable[[], None]) -> None:
        self._observer = observer
        self._emit = emit

    def prepare(self) -> None:
        observer = self._observer
        observer.held.clear()
        observer.released.clear()
        observer.done.clear()
        sim.emit_baro(0, 20.0, HOLD)
        if not observer.held.wait(TIMEOUT_SECONDS):
            raise TimeoutError("the delivery thread did not take the first marker")
        self._emit()
        sim.emit_baro(0, 20.0, DONE)

    def deliver(self) -> None:
        self._observer.released.set()
        if not self._observer.done.wait(TIMEOUT_SECONDS):
            raise TimeoutError("the burst was not delivered")


def subscribe(observer: Any, queue_sizes: dict[Any, int]) -> sdk.StreamingClient:
    config = sdk.StreamingSubscriptionConfig()
    for data_type, size in queue_sizes.items():
        config.message_queue_size[data_type] = size
    client = sdk.StreamingClient()
    client.subscription_config = config
    client.set_streaming_client_observer(observer)
    client.subscribe()
    return client


@pytest.fixture
def observer() -> Iterator[Observer]:
    sim.reset()
    observer = Observer()
    client = subscribe(observer, {SDT.Imu: IMU_BATCHES, SDT.Rgb: max(IMAGES, HANDLER_CALLS), SDT.Baro: 4})
    yield observer
    observer.released.set()
    client.unsubscribe()
    assert sum(sim.dropped().values()) == 0
    sim.reset()


class ImuCapture:
    def __init__(self) -> None:
        self.batches: list[tuple[list[tuple], int]] = []
        self.done = threading.Event()

    def on_imu_received(self, samples: list[Any], index: int) -> None:
        self.batches.append(([(m.accel_valid, m.gyro_valid, m.mag_valid, m.temperature, m.capture_timestamp_ns,
                               m.arrival_timestamp_ns, list(m.accel_msec2), list(m.gyro_radsec), list(m.mag_tesla))
                              for m in samples], index))
        if len(self.batches) == IMU_BATCHES:
            self.done.set()


def delivered_imu_values() -> list[tuple[list[tuple], int]]:
    """The attribute values of every sample of one IMU burst, per batch."""
    capture = ImuCapture()
    client = subscribe(capture, {SDT.Imu: IMU_BATCHES})
    try:
        sim.emit_imu_burst(IMU_BATCHES, IMU_SAMPLES_PER_BATCH)
        if not capture.done.wait(TIMEOUT_SECONDS):
            raise TimeoutError("the IMU burst was not delivered")
    finally:
        client.unsubscribe()
    return capture.batches


def build_imu_in_python(batches: list[tuple[list[tuple], int]], handler: Callable[[list[Any], int], None]) -> None:
    for values, index in batches:
        handler(motions_in_python(values), index)


def test_imu_delivery(ratios: Ratios, observer: Observer) -> None:
    batches = delivered_imu_values()
    burst = Burst(observer, lambda: sim.emit_imu_burst(IMU_BATCHES, IMU_SAMPLES_PER_BATCH))
    rounds = ratios.measure(burst.deliver, [lambda: build_imu_in_python(batches, observer.on_imu_received)],
                            prepare=burst.prepare)
    if rounds is None:
        return
    library, baseline = rounds.median(), rounds.median(0)
    samples = IMU_BATCHES * IMU_SAMPLES_PER_BATCH
    ratios.report(f"gen1 IMU through the observer: {spread(rounds.ratios())} the pure-Python baseline "
                  f"({per_second(samples, library, 'samples')} vs {per_second(samples, baseline, 'samples')}; "
                  f"target at least 2x)",
                  library_samples_per_s=samples / library, baseline_samples_per_s=samples / baseline,
                  ratio=baseline / library)


RECORD_VALUES = (2, 7, 4, 7, 0.008, 1.5, 10**9, 10**9 + 5 * 10**6, 35.0)


def test_image_delivery(ratios: Ratios, observer: Observer) -> None:
    frame = np.zeros((HEIGHT, WIDTH, 3), dtype=np.uint8).tobytes()
    handler = observer.on_image_received

    def in_python() -> None:
        for _ in range(IMAGES):
            handler(image_array_view(frame, HEIGHT, WIDTH, 3), image_record_in_python(RECORD_VALUES))

    burst = Burst(observer, lambda: sim.emit_image_burst(IMAGES, U8C3, WIDTH, HEIGHT))
    rounds = ratios.measure(burst.deliver, [in_python], prepare=burst.prepare)
    if rounds is None:
        return
    library, baseline = rounds.median(), rounds.median(0)
    ratios.report(f"gen1 {WIDTH}x{HEIGHT}x3 images through the observer: {spread(rounds.ratios())} the same "
                  f"work in pure Python (zero-copy array and record per image; "
                  f"{per_second(IMAGES, library, 'frames')} vs {per_second(IMAGES, baseline, 'frames')})",
                  library_frames_per_s=IMAGES / library, baseline_frames_per_s=IMAGES / baseline,
                  ratio=baseline / library)


def thread_wakeups() -> None:
    """THREAD_WAKEUPS wake-ups of a waiting thread, half of them each way."""
    ping = threading.Event()
    pong = threading.Event()

    def echo() -> None:
        for _ in range(THREAD_WAKEUPS // 2):
            ping.wait(TIMEOUT_SECONDS)
            ping.clear()
            pong.set()

    thread = threading.Thread(target=echo)
    thread.start()
    for _ in range(THREAD_WAKEUPS // 2):
        ping.set()
        pong.wait(TIMEOUT_SECONDS)
        pong.clear()
    thread.join()


@pytest.mark.parametrize("side", [64, WIDTH])
def test_image_handler_overhead(ratios: Ratios, observer: Observer, side: int) -> None:
    handler = observer.on_image_received
    image = np.zeros((side, side, 3), dtype=np.uint8)
    record = sensor_data.ImageDataRecord()

    def handler_alone() -> None:
        for _ in range(HANDLER_CALLS):
            handler(image, record)

    burst = Burst(observer, lambda: sim.emit_image_burst(HANDLER_CALLS, U8C3, side, side))
    rounds = ratios.measure(burst.deliver, [handler_alone, thread_wakeups], prepare=burst.prepare)
    if rounds is None:
        return
    library, alone, wakeups = rounds.median(), rounds.median(0), rounds.median(1)
    overhead = (library - alone) / HANDLER_CALLS
    overheads = [(a - b) / HANDLER_CALLS * 1e6 for a, b in zip(rounds.library, rounds.baselines[0])]
    wakeup = wakeups / THREAD_WAKEUPS
    ratios.report(f"gen1 image handler call on the library thread, {side}x{side}x3, burst average: "
                  f"{spread(overheads, unit=' µs')} over the handler itself (target at most 2 µs); a thread "
                  f"wake-up costs {wakeup / overhead:.1f}x that ({microseconds(wakeup)})",
                  overhead_us=overhead * 1e6, handler_us=alone / HANDLER_CALLS * 1e6, thread_wakeup_us=wakeup * 1e6,
                  ratio=wakeup / overhead)


class Arrivals:
    """Notes when each awaited event arrives."""

    def __init__(self) -> None:
        self.arrived = threading.Event()
        self.at = 0.0

    def note(self) -> None:
        self.at = time.perf_counter()
        self.arrived.set()

    def on_image_received(self, image: Any, record: Any) -> None:
        self.note()


def isolated_latencies(emit: Callable[[], None], arrivals: Arrivals) -> list[float]:
    """Seconds from each emission to its arrival, events EVENT_SPACING_SECONDS apart."""
    latencies = []
    for _ in range(ISOLATED_EVENTS):
        arrivals.arrived.clear()
        sent = time.perf_counter()
        emit()
        if not arrivals.arrived.wait(TIMEOUT_SECONDS):
            raise TimeoutError("the event did not arrive")
        latencies.append(arrivals.at - sent)
        time.sleep(EVENT_SPACING_SECONDS)
    return latencies


def test_image_handler_latency(ratios: Ratios) -> None:
    sim.reset()
    arrivals = Arrivals()
    client = subscribe(arrivals, {SDT.Rgb: 4})
    woken = Arrivals()
    wake = threading.Event()
    stop = False

    def waiter() -> None:
        while wake.wait(TIMEOUT_SECONDS) and not stop:
            wake.clear()
            woken.note()

    thread = threading.Thread(target=waiter)
    thread.start()
    figures: dict[str, list[float]] = {}

    def library() -> None:
        figures["library"] = isolated_latencies(lambda: sim.emit_image(U8C3, 64, 64), arrivals)

    def python_thread() -> None:
        figures["python"] = isolated_latencies(wake.set, woken)

    try:
        rounds = ratios.measure(library, [python_thread], rounds=1)
    finally:
        stop = True
        wake.set()
        thread.join()
        client.unsubscribe()
        sim.reset()
    if rounds is None:
        return
    p50, p99 = (percentile(figures["library"], q) for q in (0.5, 0.99))
    b50, b99 = (percentile(figures["python"], q) for q in (0.5, 0.99))
    ratios.report(f"gen1 isolated 64x64x3 image (one every {EVENT_SPACING_SECONDS * 1e3:g} ms) from emission to "
                  f"the handler: p50 {microseconds(p50)}, p99 {microseconds(p99)}; waking a waiting Python thread "
                  f"the same way: p50 {microseconds(b50)}, p99 {microseconds(b99)} ({ISOLATED_EVENTS} events each)",
                  p50_us=p50 * 1e6, p99_us=p99 * 1e6, python_p50_us=b50 * 1e6, python_p99_us=b99 * 1e6)
