"""Baselines that make the library's records in pure Python, as a script
would, for the benchmarks to measure the library against."""

from __future__ import annotations

from collections.abc import Iterable
from typing import Any

import velkin_tools.core.sensor_data as sensor_data


def motions_in_python(values: Iterable[tuple]) -> list[Any]:
    """A MotionData per tuple of attribute values (accel_valid, gyro_valid,
    mag_valid, temperature, capture and arrival timestamps, accel, gyro and
    mag vectors), each attribute assigned from Python."""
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
