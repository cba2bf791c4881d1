"""Second-generation delivery and conversion rates, each figure a ratio
against a baseline measured in the same run.

    PYTHONPATH=<build>/python python3 -m pytest bench/streams --benchmark-only

- IMU samples through register_imu_callback, and through to_imu alone,
  against building the same velkin_tools objects with the same attributes in
  pure Python and calling the same callable.
- A 1408x1408x3 RGB image converted to ImageData, against a copy of its
  bytes (one memcpy) and against the rate before the pixels were copied as
  bytes.
"""

from __future__ import annotations

from typing import Any, Callable

from measure import Ratios, per_second
from python_baselines import motions_in_python

import tesri.vantor as vantor
import vandra_sim

STREAMS = vandra_sim.streams
MESSAGES = 20000  # 10 samples each
SAMPLES = MESSAGES * 10
TIMEOUT_SECONDS = 60.0
WIDTH = HEIGHT = 1408
IMAGES = 10
MEMCPY_COPIES = 100
# Frames per second of the same conversion when each pixel byte still became
# a Python int on its way into PixelFrame (two cores, one run).
IMAGES_PER_SECOND_BEFORE = 13.0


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
    for m in motions_in_python(values):
        callable_(m, label)


def imu_messages() -> list:
    return [STREAMS.make_message("imu", index=i, timestamp_ns=10**9 + i * 10**7) for i in range(MESSAGES)]


def report_samples(ratios: Ratios, what: str, medians: list[float], target: float) -> None:
    library, baseline = medians
    ratios.report(f"{what}: {baseline / library:.2f}x the pure-Python baseline "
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

    medians = ratios.measure(deliver, [lambda: build_in_python(values, noop)])
    sdi.clear_callbacks()
    assert STREAMS.counters(sdi)["dropped"] == 0
    if medians is not None:
        report_samples(ratios, "gen2 IMU via register_imu_callback", medians, 2)


def test_to_imu_conversion(ratios: Ratios) -> None:
    messages = imu_messages()
    converter = vantor._flatbufferOssConverter(False)
    values = sample_values(converter, messages)

    def convert() -> None:
        for message in messages:
            noop(converter.to_imu(message), "imu-left")

    def baseline() -> None:
        for start in range(0, len(values), 10):
            noop(motions_in_python(values[start:start + 10]), "imu-left")

    medians = ratios.measure(convert, [baseline])
    if medians is not None:
        report_samples(ratios, "gen2 to_imu", medians, 3)


def test_rgb_image_conversion(ratios: Ratios) -> None:
    pixels = (bytes(range(256)) * (WIDTH * HEIGHT * 3 // 256 + 1))[:WIDTH * HEIGHT * 3]
    message = STREAMS.build_message("rgb", width=WIDTH, height=HEIGHT, stride=WIDTH * 3, pixels=pixels)
    converter = vantor._flatbufferOssConverter(False)
    image, _ = converter.to_image_data_and_record(message)
    frame = image.pixel_frame
    assert (frame.width, frame.height, frame.stride) == (WIDTH, HEIGHT, WIDTH * 3)
    assert bytes(frame.pixels) == pixels
    del image, frame
    target = bytearray(len(pixels))

    def convert() -> None:
        for _ in range(IMAGES):
            converter.to_image_data_and_record(message)

    def memcpy() -> None:
        for _ in range(MEMCPY_COPIES):
            target[:] = pixels

    medians = ratios.measure(convert, [memcpy])
    if medians is None:
        return
    library, baseline = medians
    frames_per_second = IMAGES / library
    memcpy_per_second = MEMCPY_COPIES / baseline
    to_before = frames_per_second / IMAGES_PER_SECOND_BEFORE
    to_memcpy = frames_per_second / memcpy_per_second
    ratios.report(f"gen2 {WIDTH}x{HEIGHT}x3 RGB image to ImageData: {to_before:.1f}x the rate before "
                  f"({per_second(IMAGES, library, 'frames')} vs {IMAGES_PER_SECOND_BEFORE:g} frames/s; "
                  f"target at least 50x, above 600 frames/s); {to_memcpy:.3f}x a memcpy of the same bytes "
                  f"({per_second(MEMCPY_COPIES, baseline, 'frames')}, "
                  f"{MEMCPY_COPIES * len(pixels) / baseline / 1e9:.1f} GB/s)",
                  library_frames_per_s=frames_per_second, memcpy_frames_per_s=memcpy_per_second,
                  ratio_to_before=to_before, ratio_to_memcpy=to_memcpy)
