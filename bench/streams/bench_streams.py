"""Second-generation delivery and conversion rates, each figure against a
baseline measured in the same run (see measure.py).

    .venv/bin/python -m pytest bench/streams --benchmark-only

- IMU samples through register_imu_callback, against making the same
  velkin_tools MotionData objects in pure Python one at a time (nine attribute
  assignments each) and handing each to the same callable before making the
  next, as the library does. The library's figure includes decoding the
  messages; the baseline starts from the decoded values.
- The latency of isolated IMU messages (one at a time, the callbacks idle in
  between): from handing the message over to its first sample's callback, p50
  and p99, beside the burst average per sample above.
- IMU samples through to_imu (one list of ten per message), against the same
  lists made in pure Python.
- A 1408x1408x3 RGB image converted to ImageData and its pixels taken as a
  numpy array, against one plain copy of the frame's bytes into a numpy array.
"""

from __future__ import annotations

import threading
import time
from typing import Any

import numpy as np
from measure import Ratios, microseconds, per_second, percentile, spread
from python_baselines import deliver_motions_one_at_a_time, motions_in_python

import tesri.vantor as vantor
import vandra_sim

STREAMS = vandra_sim.streams
MESSAGES = 20000  # 10 samples each
SAMPLES = MESSAGES * 10
LABEL = "imu-left"
TIMEOUT_SECONDS = 60.0
WIDTH = HEIGHT = 1408
IMAGES = 20
ISOLATED_EVENTS = 1000
EVENT_SPACING_SECONDS = 0.002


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


def imu_messages(count: int = MESSAGES) -> list:
    return [STREAMS.make_message("imu", index=i, timestamp_ns=10**9 + i * 10**7) for i in range(count)]


def report_samples(ratios: Ratios, what: str, rounds: Any, target: float) -> None:
    library, baseline = rounds.median(), rounds.median(0)
    ratios.report(f"{what}: {spread(rounds.ratios())} the pure-Python baseline "
                  f"({per_second(SAMPLES, library, 'samples')} vs {per_second(SAMPLES, baseline, 'samples')}; "
                  f"target at least {target:g}x)",
                  library_samples_per_s=SAMPLES / library, baseline_samples_per_s=SAMPLES / baseline,
                  ratio=baseline / library)


def test_imu_callback_delivery(ratios: Ratios) -> None:
    messages = imu_messages()
    values = sample_values(vantor._flatbufferOssConverter(False), messages)
    sdi = vantor.StreamDataInterface(False)
    sdi.set_imu_queue_size(SAMPLES * 2)
    sdi.register_imu_callback(noop)

    def deliver() -> None:
        # The messages arrive as from a transport thread; this thread waits
        # with the interpreter lock released, as a script would.
        target = STREAMS.counters(sdi)["delivered"] + SAMPLES
        STREAMS.push_many(sdi, messages)
        if not STREAMS.wait_delivered(sdi, target, TIMEOUT_SECONDS):
            raise TimeoutError("samples were not delivered")

    rounds = ratios.measure(deliver, [lambda: deliver_motions_one_at_a_time(values, noop, LABEL)])
    sdi.clear_callbacks()
    assert STREAMS.counters(sdi)["dropped"] == 0
    if rounds is not None:
        report_samples(ratios, "gen2 IMU via register_imu_callback", rounds, 2.5)


class FirstArrival:
    """A callback that notes when the first sample after arm() arrives."""

    def __init__(self) -> None:
        self.arrived = threading.Event()
        self.at = 0.0

    def arm(self) -> None:
        self.arrived.clear()

    def __call__(self, sample: Any, label: str) -> None:
        if not self.arrived.is_set():
            self.at = time.perf_counter()
            self.arrived.set()


def test_imu_callback_latency(ratios: Ratios) -> None:
    messages = imu_messages(ISOLATED_EVENTS)
    callback = FirstArrival()
    sdi = vantor.StreamDataInterface(False)
    sdi.register_imu_callback(callback)
    latencies: list[float] = []

    def isolated_events() -> None:
        latencies.clear()
        for message in messages:
            callback.arm()
            sent = time.perf_counter()
            STREAMS.push(sdi, message)
            if not callback.arrived.wait(TIMEOUT_SECONDS):
                raise TimeoutError("the sample was not delivered")
            latencies.append(callback.at - sent)
            # The rest of the message's samples, then a pause: the next
            # message finds the processor thread waiting.
            time.sleep(EVENT_SPACING_SECONDS)

    rounds = ratios.measure(isolated_events, [], rounds=1)
    sdi.clear_callbacks()
    if rounds is None:
        return
    ratios.report(f"gen2 IMU message to its first callback, isolated messages every "
                  f"{EVENT_SPACING_SECONDS * 1e3:g} ms: p50 {microseconds(percentile(latencies, 0.5))}, "
                  f"p99 {microseconds(percentile(latencies, 0.99))} ({len(latencies)} messages)",
                  p50_us=percentile(latencies, 0.5) * 1e6, p99_us=percentile(latencies, 0.99) * 1e6)


def test_to_imu_conversion(ratios: Ratios) -> None:
    messages = imu_messages()
    converter = vantor._flatbufferOssConverter(False)
    values = sample_values(converter, messages)

    def convert() -> None:
        for message in messages:
            noop(converter.to_imu(message), LABEL)

    def baseline() -> None:
        for start in range(0, len(values), 10):
            noop(motions_in_python(values[start:start + 10]), LABEL)

    rounds = ratios.measure(convert, [baseline])
    if rounds is not None:
        report_samples(ratios, "gen2 to_imu", rounds, 3)


def test_rgb_image_to_numpy(ratios: Ratios) -> None:
    pixels = (bytes(range(256)) * (WIDTH * HEIGHT * 3 // 256 + 1))[:WIDTH * HEIGHT * 3]
    message = STREAMS.build_message("rgb", width=WIDTH, height=HEIGHT, stride=WIDTH * 3, pixels=pixels)
    converter = vantor._flatbufferOssConverter(False)
    image, _ = converter.to_image_data_and_record(message)
    frame = image.pixel_frame
    assert (frame.width, frame.height, frame.stride) == (WIDTH, HEIGHT, WIDTH * 3)
    assert np.frombuffer(frame.pixels, np.uint8).tobytes() == pixels
    del image, frame
    source = memoryview(pixels)

    def convert() -> None:
        for _ in range(IMAGES):
            image, _ = converter.to_image_data_and_record(message)
            np.frombuffer(image.pixel_frame.pixels, np.uint8).reshape(HEIGHT, WIDTH, 3)

    def copy_to_numpy() -> None:
        for _ in range(IMAGES):
            np.frombuffer(bytes(source), np.uint8).reshape(HEIGHT, WIDTH, 3)

    rounds = ratios.measure(convert, [copy_to_numpy])
    if rounds is None:
        return
    library, baseline = rounds.median(), rounds.median(0)
    ratios.report(f"gen2 {WIDTH}x{HEIGHT}x3 RGB image to ImageData and its pixels to numpy: "
                  f"{per_second(IMAGES, library, 'frames')}, {spread(rounds.ratios(), 3)} the rate of one plain "
                  f"copy of its bytes into numpy ({per_second(IMAGES, baseline, 'frames')}, "
                  f"{IMAGES * len(pixels) / baseline / 1e9:.1f} GB/s)",
                  library_frames_per_s=IMAGES / library, copy_frames_per_s=IMAGES / baseline,
                  ratio_to_copy=baseline / library)
