"""What a streaming client says when its observer falls behind a live
stream: each kind's drops are reported on standard error at most once a
second, with their count and the kind's queue size."""

from __future__ import annotations

import json
import re
import textwrap
import threading
from typing import Any

import pytest

import tesri.sdk as sdk
from support import run_python

QUEUE = 20
REPORT = re.compile(r"^imu: (\d+) (?:batch|batches) dropped in the last second; "
                    rf"the callbacks are slower than the stream \(queue of {QUEUE}\)$", re.MULTILINE)

# Streams the simulated device's IMU (200 batches a second) into a handler
# that takes `delay` seconds a call, through a queue of `queue` batches (0:
# the default), then stops the stream, lets the queue
# run empty (a last batch marks its end) and unsubscribes, which reports the
# drops of the last, unfinished second. Prints the library's counters.
STREAM_SCRIPT = textwrap.dedent(
    """
    import json
    import threading
    import time

    import tesri.sdk as sdk
    import vandra_sim

    SDT = sdk.StreamingDataType
    MARK = 99
    sim = vandra_sim.gen1
    sim.reset()
    calls = []
    marked = threading.Event()
    slow = [True]

    class Observer:
        def on_imu_received(self, samples, index):
            calls.append(index)
            if index == MARK:
                marked.set()
            elif slow[0]:
                time.sleep({delay})

    device = sdk.DeviceClient().connect()
    config = sdk.StreamingSubscriptionConfig()
    config.subscriber_data_type = SDT.Imu
    if {queue}:
        config.message_queue_size[SDT.Imu] = {queue}
    client = sdk.StreamingClient()
    client.subscription_config = config
    client.set_streaming_client_observer(Observer())
    client.subscribe()
    started = time.monotonic()
    device.streaming_manager.start_streaming()
    time.sleep({seconds})
    device.streaming_manager.stop_streaming()
    slow[0] = False
    sim.emit_imu([{{"temperature": 1.0}}], MARK)
    assert marked.wait(60)
    client.unsubscribe()
    print(json.dumps({{"elapsed": time.monotonic() - started, "calls": len(calls),
                      "delivered": sim.delivered()["imu"], "dropped": sim.dropped()["imu"]}}))
    """
)


@pytest.mark.parametrize(("delay", "queue", "drops"), [(0.01, QUEUE, True), (0.0, 0, False)],
                         ids=["slow", "keeping-up"])
def test_drops_of_a_live_stream_are_reported(delay: float, queue: int, drops: bool) -> None:
    # A 10 ms handler takes about 100 of the 200 batches a second; one that
    # returns at once takes them all (the default queue rides out a pause of
    # a busy machine).
    result = run_python(STREAM_SCRIPT.format(delay=delay, queue=queue, seconds=2.5), timeout=120)
    assert result.returncode == 0, result.stderr
    counters = json.loads(result.stdout.strip().splitlines()[-1])
    reported = [int(count) for count in REPORT.findall(result.stderr)]
    assert counters["delivered"] == counters["calls"]
    if not drops:
        assert counters["dropped"] == 0
        assert "dropped" not in result.stderr
        return
    assert counters["dropped"] > 0
    assert sum(reported) == counters["dropped"]
    # One report per second at most, and one more for the last part.
    assert 1 <= len(reported) <= counters["elapsed"] + 2
    # Nothing else is said about drops.
    assert result.stderr.count("dropped") == len(reported)


def test_drops_left_unreported_are_reported_on_unsubscribe(subscribe: Any, sim: Any, wait_until: Any,
                                                           capfd: pytest.CaptureFixture[str]) -> None:
    entered, release = threading.Event(), threading.Event()
    indexes: list[int] = []

    class Blocking:
        def on_imu_received(self, samples: list[Any], index: int) -> None:
            entered.set()
            release.wait(10)
            indexes.append(index)

    config = sdk.StreamingSubscriptionConfig()
    config.subscriber_data_type = sdk.StreamingDataType.Imu
    config.message_queue_size[sdk.StreamingDataType.Imu] = 2
    client = subscribe(Blocking(), config)
    sim.emit_imu([{"temperature": 1.0}], 0)
    assert entered.wait(10)
    for index in range(1, 4):
        sim.emit_imu([{"temperature": 1.0}], index)
    release.set()
    assert wait_until(lambda: len(indexes) == 3)
    client.unsubscribe()
    assert indexes == [0, 2, 3]
    assert sim.dropped()["imu"] == 1
    assert capfd.readouterr().err.splitlines() == [
        "imu: 1 batch dropped in the last second; the callbacks are slower than the stream (queue of 2)"
    ]
