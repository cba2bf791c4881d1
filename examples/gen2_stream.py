#!/usr/bin/env python3
"""Receive every stream of a simulated second-generation device.

Registers a callback for every stream of a StreamDataInterface, streams a
simulated device into it in-process for a few seconds (at the device's own
pace), then prints how many records each stream delivered and one converted
sample of each kind.

    .venv/bin/python examples/gen2_stream.py [seconds]
"""

from __future__ import annotations

import sys
import textwrap
import threading
import time
from collections import Counter
from typing import Any, Callable

import tesri.vantor as vantor
import vandra_sim

STREAMS = vandra_sim.streams
LINE_WIDTH = 100


class StreamCounter:
    """Counts deliveries per stream and keeps the first one of each."""

    def __init__(self) -> None:
        self.counts: Counter[str] = Counter()
        self.first: dict[str, tuple[Any, ...]] = {}
        self._lock = threading.Lock()

    def callback(self, stream: str) -> Callable[..., None]:
        def on_record(*args: Any) -> None:
            with self._lock:
                self.counts[stream] += 1
                self.first.setdefault(stream, args)

        return on_record


def describe(value: Any) -> str:
    """A one-line summary of a velkin_tools object (its public attributes)."""
    if isinstance(value, (int, float, str)) or value is None:
        return repr(value)
    if isinstance(value, list):
        inner = ", ".join(describe(v) for v in value[:3])
        return f"[{inner}{', ...' if len(value) > 3 else ''}] ({len(value)} items)"
    if isinstance(value, vantor.SharedMessage):
        return f"SharedMessage({vantor.MessageType.to_string(value.id)}, {value.size()} bytes)"
    fields = []
    for name in dir(value):
        if name.startswith("_"):
            continue
        try:
            attribute = getattr(value, name)
        except Exception:  # noqa: BLE001 - some attributes may not be readable
            continue
        if callable(attribute):
            continue
        text = repr(attribute) if not isinstance(attribute, list) else f"<{len(attribute)} items>"
        fields.append(f"{name}={text[:40]}")
        if len(fields) == 6:
            fields.append("...")
            break
    return f"{type(value).__name__}({', '.join(fields)})"


def main() -> int:
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 3.0
    interface = vantor.StreamDataInterface(enable_image_decoding=False)
    counter = StreamCounter()
    streams = [
        "raw_message", "imu", "imu_batch", "magnetometer", "rgb", "slam", "et", "audio", "barometer", "gps",
        "phone_location", "ppg", "bluetooth_beacon", "wifi_beacon", "eye_gaze", "hand_pose", "vio",
        "vio_high_frequency", "device_calib", "time_domain_mapping",
    ]
    for stream in streams:
        getattr(interface, f"register_{stream}_callback")(counter.callback(stream))
    on_batch = counter.callback("tendrel_batch")
    interface.register_tendrel_batch_callback(lambda batch, config: on_batch(batch, config))

    print(f"Streaming a simulated device for {seconds:.1f} s ...")
    streamer = STREAMS.start(interface, seconds=seconds, realtime=True)
    if not streamer.wait(timeout=seconds + 30.0):
        streamer.stop()
        print("the device did not finish in time", file=sys.stderr)
        return 1
    # Let the processor threads hand over what is still queued.
    deadline = time.monotonic() + 10.0
    while time.monotonic() < deadline:
        before = STREAMS.counters(interface)["delivered"]
        time.sleep(0.2)
        if STREAMS.counters(interface)["delivered"] == before:
            break
    interface.clear_callbacks()

    print(f"\nDevice {interface.device_serial()}: {streamer.messages_sent} messages")
    print(f"{'stream':<22}{'records':>10}{'per second':>12}")
    for stream, count in sorted(counter.counts.items()):
        print(f"{stream:<22}{count:>10}{count / seconds:>12.1f}")
    print("\nOne sample of each kind (shortened to the line):")
    for stream in sorted(counter.first):
        args = counter.first[stream]
        line = f"{stream}: " + "; ".join(describe(a) for a in args)
        print("  " + textwrap.shorten(line, width=LINE_WIDTH - 2, placeholder=" ..."))
    counters = ", ".join(f"{name} {value}" for name, value in STREAMS.counters(interface).items())
    print("\n" + textwrap.fill(f"Counters: {counters}", width=LINE_WIDTH, subsequent_indent="  "))
    return 0


if __name__ == "__main__":
    sys.exit(main())
