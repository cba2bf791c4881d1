"""What a stream data interface says when its callbacks fall behind a live
stream: each stream's drops are reported on standard error at most once a
second, with their count and the stream's queue size."""

from __future__ import annotations

import re
import time

import pytest

import tesri.vantor as vantor
from streams_support import STREAMS

QUEUE = 100
REPORT = re.compile(r"^imu: (\d+) samples? dropped in the last second; "
                    rf"the callbacks are slower than the stream \(queue of {QUEUE}\)$", re.MULTILINE)


def test_drops_of_a_live_stream_are_reported(sdi: vantor.StreamDataInterface,
                                             capfd: pytest.CaptureFixture) -> None:
    # About 1,000 IMU samples a second into a 2 ms callback: about half of
    # them find the queue full.
    delivered: list[int] = []

    def slow(sample: object, label: str) -> None:
        delivered.append(1)
        time.sleep(0.002)

    sdi.set_imu_queue_size(QUEUE)
    sdi.register_imu_callback(slow)
    started = time.monotonic()
    streamer = STREAMS.start(sdi, seconds=3.0, realtime=True)
    assert streamer.wait(60)
    sdi.clear_callbacks()  # reports the drops of the last, unfinished second
    elapsed = time.monotonic() - started
    counters = STREAMS.counters(sdi)
    reported = [int(count) for count in REPORT.findall(capfd.readouterr().err)]
    assert counters["dropped"] > 0
    assert sum(reported) == counters["dropped"]
    assert counters["delivered"] == len(delivered)
    # One report per second at most, and one more for the last part.
    assert 1 <= len(reported) <= elapsed + 2


def test_a_stream_that_keeps_up_reports_nothing(sdi: vantor.StreamDataInterface,
                                                capfd: pytest.CaptureFixture) -> None:
    delivered: list[int] = []
    sdi.register_imu_callback(lambda sample, label: delivered.append(1))
    STREAMS.push_many(sdi, [STREAMS.make_message("imu", index=i, timestamp_ns=10**9 + i * 10**7)
                            for i in range(200)])
    assert STREAMS.wait_delivered(sdi, 2000, 30)
    sdi.clear_callbacks()
    assert STREAMS.counters(sdi)["dropped"] == 0
    assert "dropped" not in capfd.readouterr().err
