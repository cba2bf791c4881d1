"""Baselines that do in pure Python what the library does, the same way (one
object at a time where the library makes one at a time), for the benchmarks
to measure the library against."""

from __future__ import annotations

from collections.abc import Callable, Iterable
from typing import Any

import numpy as np
import velkin_tools.core.sensor_data as sensor_data

# The attribute values of one MotionData: accel_valid, gyro_valid, mag_valid,
# temperature, capture and arrival timestamps, accel, gyro and mag vectors.
MotionValues = tuple
# The attribute values of one ImageDataRecord, in the order they are set.
IMAGE_RECORD_ATTRIBUTES = ("camera_id", "group_id", "group_mask", "frame_number", "exposure_duration", "gain",
                           "capture_timestamp_ns", "arrival_timestamp_ns", "temperature")


def motions_in_python(values: Iterable[MotionValues]) -> list[Any]:
    """A list of MotionData, one per tuple of attribute values (for the
    library's batches and lists, which are made whole before they are
    handed over), written out in the loop."""
    motion = sensor_data.MotionData
    samples = []
    for accel_valid, gyro_valid, mag_valid, temperature, capture, arrival, accel, gyro, mag in values:
        sample = motion()
        sample.accel_valid = accel_valid
        sample.gyro_valid = gyro_valid
        sample.mag_valid = mag_valid
        sample.temperature = temperature
        sample.capture_timestamp_ns = capture
        sample.arrival_timestamp_ns = arrival
        sample.accel_msec2 = [accel[0], accel[1], accel[2]]
        sample.gyro_radsec = [gyro[0], gyro[1], gyro[2]]
        sample.mag_tesla = [mag[0], mag[1], mag[2]]
        samples.append(sample)
    return samples


def deliver_motions_one_at_a_time(values: Iterable[MotionValues], callback: Callable[[Any, str], None],
                                  label: str) -> None:
    """Each sample made and handed to `callback` before the next one is made,
    as the library's single-sample callbacks get them (written out in the
    loop, as the fastest pure Python would)."""
    motion = sensor_data.MotionData
    for accel_valid, gyro_valid, mag_valid, temperature, capture, arrival, accel, gyro, mag in values:
        sample = motion()
        sample.accel_valid = accel_valid
        sample.gyro_valid = gyro_valid
        sample.mag_valid = mag_valid
        sample.temperature = temperature
        sample.capture_timestamp_ns = capture
        sample.arrival_timestamp_ns = arrival
        sample.accel_msec2 = [accel[0], accel[1], accel[2]]
        sample.gyro_radsec = [gyro[0], gyro[1], gyro[2]]
        sample.mag_tesla = [mag[0], mag[1], mag[2]]
        callback(sample, label)


def image_record_in_python(values: tuple) -> Any:
    """One ImageDataRecord, each attribute (IMAGE_RECORD_ATTRIBUTES, in
    order) assigned from Python."""
    camera_id, group_id, group_mask, frame_number, exposure, gain, capture, arrival, temperature = values
    record = sensor_data.ImageDataRecord()
    record.camera_id = camera_id
    record.group_id = group_id
    record.group_mask = group_mask
    record.frame_number = frame_number
    record.exposure_duration = exposure
    record.gain = gain
    record.capture_timestamp_ns = capture
    record.arrival_timestamp_ns = arrival
    record.temperature = temperature
    return record


def image_array_view(storage: Any, height: int, width: int, channels: int) -> np.ndarray:
    """A numpy array over an existing pixel storage, no pixel copied."""
    return np.frombuffer(storage, np.uint8).reshape(height, width, channels)
