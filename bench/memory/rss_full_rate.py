"""Resident memory of one process with everything streaming at full rate.

Not a test: it prints the process's RSS and thread count every few seconds
while, all at once,

- simulated second-generation devices push every stream to a local HTTP
  server whose stream data interface has a callback on every stream,
- the simulator streams two more devices in real time straight into
  interfaces of their own, and (--flood) more devices as fast as it can,
  round after round,
- a first-generation device streams into an observer,

and ends with the lowest, highest and last RSS. Run it after set-up, with the
built tree on the path, for example

    PYTHONPATH=build/dev/python python3 bench/memory/rss_full_rate.py --seconds 240
    MALLOC_ARENA_MAX=8 PYTHONPATH=... python3 bench/memory/rss_full_rate.py

Steady RSS over the run means nothing grows without bound; a rise that stops
once the allocator's arenas have filled (compare runs with MALLOC_ARENA_MAX)
is the allocator holding freed memory per arena, not a leak.
"""

from __future__ import annotations

import argparse
import os
import sys
import threading
import time
from pathlib import Path
from typing import Any

import tesri.sdk as sdk
import tesri.vantor as vantor
import vandra_sim

GEN2_CALLBACKS = [
    "register_imu_callback", "register_magnetometer_callback", "register_barometer_callback",
    "register_audio_callback", "register_rgb_callback", "register_slam_callback", "register_et_callback",
    "register_gps_callback", "register_phone_location_callback", "register_ppg_callback",
    "register_bluetooth_beacon_callback", "register_wifi_beacon_callback", "register_vio_callback",
    "register_vio_high_frequency_callback", "register_eye_gaze_callback", "register_hand_pose_callback",
    "register_time_domain_mapping_callback", "register_device_calib_callback",
]


def status(field: str) -> int:
    """A number from /proc/self/status (VmRSS in kB, Threads)."""
    for line in Path("/proc/self/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise KeyError(field)


def descriptors() -> int:
    return len(os.listdir("/proc/self/fd"))


class Counter:
    def __init__(self) -> None:
        self.lock = threading.Lock()
        self.count = 0

    def bump(self, *args: Any) -> None:
        with self.lock:
            self.count += 1


def counted_interface(counter: Counter) -> vantor.StreamDataInterface:
    interface = vantor.StreamDataInterface(False)
    for method in GEN2_CALLBACKS:
        getattr(interface, method)(counter.bump)
    interface.register_tendrel_batch_callback(counter.bump)
    return interface


class Gen1Observer:
    def __init__(self, counter: Counter) -> None:
        self.on_image_received = counter.bump
        self.on_imu_received = counter.bump
        self.on_audio_received = counter.bump
        self.on_magneto_received = counter.bump
        self.on_baro_received = counter.bump


def flood(interface: vantor.StreamDataInterface, stop: threading.Event) -> None:
    while not stop.is_set():
        vandra_sim.streams.stream(interface, messages=20000)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=240.0)
    parser.add_argument("--interval", type=float, default=10.0)
    parser.add_argument("--devices", type=int, default=4, help="second-generation devices pushing over HTTP")
    parser.add_argument("--flood", type=int, default=2, help="simulated devices streaming as fast as they can")
    args = parser.parse_args()

    counter = Counter()
    served = counted_interface(counter)
    config = vantor.HttpServerConfig()
    config.address, config.port, config.use_ssl, config.threads = "127.0.0.1", 0, False, 4
    server = vantor.TesriGen2HttpServer(config, lambda: served)
    url = f"http://127.0.0.1:{vandra_sim.transports.bound_port(server)}"

    client = vantor.DeviceClient()
    devices = []
    for n in range(args.devices):
        serial = f"SIM2-RSS{n}"
        vandra_sim.gen2.add_device(serial)
        device = client.connect(vantor.DeviceTarget(serial=serial))
        streaming = vantor.HttpStreamingConfig()
        streaming.advanced_config.endpoint.url = url
        streaming.batch_period_ms = 20
        device.set_streaming_config(streaming)
        device.start_streaming()
        devices.append(device)

    direct = [counted_interface(counter) for _ in range(2)]
    stop = threading.Event()
    flooded = [counted_interface(counter) for _ in range(args.flood)]
    floods = [threading.Thread(target=flood, args=(interface, stop), daemon=True) for interface in flooded]
    for thread in floods:
        thread.start()
    streamers = [vandra_sim.streams.start(interface, seconds=args.seconds + 60, seed=n + 2, serial=f"SIM2-RSSD{n}")
                 for n, interface in enumerate(direct)]

    gen1 = sdk.DeviceClient().connect()
    gen1.streaming_manager.start_streaming()
    gen1_client = gen1.streaming_manager.streaming_client
    gen1_client.set_streaming_client_observer(Gen1Observer(counter))
    gen1_client.subscribe()

    print(f"MALLOC_ARENA_MAX={os.environ.get('MALLOC_ARENA_MAX', '(unset)')}, {os.cpu_count()} cores")
    print(f"{'seconds':>8} {'RSS MB':>8} {'threads':>8} {'fds':>5} {'events':>10}")
    samples = []
    started = time.monotonic()
    try:
        while True:
            elapsed = time.monotonic() - started
            rss = status("VmRSS") / 1024
            samples.append(rss)
            print(f"{elapsed:8.0f} {rss:8.1f} {status('Threads'):8d} {descriptors():5d} {counter.count:10d}",
                  flush=True)
            if elapsed >= args.seconds:
                break
            time.sleep(min(args.interval, max(0.0, args.seconds - elapsed)))
    finally:
        stop.set()
        for streamer in streamers:
            streamer.stop()
        for thread in floods:
            thread.join(timeout=60)
        gen1_client.unsubscribe()
        gen1.streaming_manager.stop_streaming()
        for device in devices:
            device.stop_streaming()
        server.stop()
        server.join()
        client.disconnect_all()
        for interface in [served, *direct, *flooded]:
            interface.clear_callbacks()
    print(f"RSS MB: lowest {min(samples):.1f}, highest {max(samples):.1f}, last {samples[-1]:.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
