"""Objects that own what they register on: every Python reference the library
holds for them is seen by the cycle collector, so gc.collect() frees them with
their threads, descriptors and listening sockets; collection while the
library delivers (and from inside a callback) is safe."""

from __future__ import annotations

import json
import textwrap

import pytest

from support import run_python

COUNT = 20

PRELUDE = textwrap.dedent(
    """
    import gc, json, os, socket, sys, threading, time, weakref
    import tesri.sdk as sdk
    import tesri.vantor as vantor
    import vandra_sim

    S = vandra_sim.streams
    delivered = [0]

    def threads():
        return len(os.listdir("/proc/self/task"))

    def descriptors():
        return len(os.listdir("/proc/self/fd"))

    class OwnsInterface:
        "Holds a stream data interface and registers its own bound methods."
        def __init__(self, messages=1, wait=True):
            self.sdi = vantor.StreamDataInterface(False)
            self.sdi.register_imu_callback(self.on_imu)
            self.sdi.register_barometer_callback(self.on_baro)
            for _ in range(messages):
                S.push(self.sdi, S.make_message("barometer"))
                S.push(self.sdi, S.build_message("imu", count=1))
            if wait:  # a delivery under way holds its callable, rightly
                assert S.wait_delivered(self.sdi, 2 * messages, 10.0)

        def on_imu(self, sample, label):
            delivered[0] += 1

        def on_baro(self, sample):
            delivered[0] += 1
            if delivered[0] % 7 == 0:
                gc.collect()

    class OwnsStreamingClient:
        "A first-generation observer that holds its own streaming client."
        def __init__(self):
            self.client = sdk.StreamingClient()
            self.client.set_streaming_client_observer(self)
            self.client.subscribe()

        def on_imu_received(self, samples, index):
            delivered[0] += 1
            if delivered[0] % 11 == 0:
                gc.collect()

        def on_baro_received(self, sample):
            delivered[0] += 1

    class OwnsDeviceClient:
        "A device-client observer that holds its device client."
        def __init__(self):
            self.client = vantor.DeviceClient()
            self.client.set_observer(self)

        def on_device_discovered(self, target):
            delivered[0] += 1

        def on_device_disappeared(self, serial):
            delivered[0] += 1

    class OwnsServer:
        "Holds a streaming server whose handler factory is one of its methods."
        ports = []

        def __init__(self):
            config = vantor.HttpServerConfig()
            config.use_ssl = False
            config.address = "127.0.0.1"
            config.port = 0
            self.server = vantor.TesriGen2HttpServer(config, self.make_handler)
            OwnsServer.ports.append(vandra_sim.transports.bound_port(self.server))

        def make_handler(self):
            return vantor.StreamDataInterface(False)

    def closure_over_interface(messages=1, wait=True):
        "A callback whose closure holds its own stream data interface."
        sdi = vantor.StreamDataInterface(False)

        def on_baro(sample):
            delivered[0] += 1
            sdi.device_serial()
            if delivered[0] % 5 == 0:
                gc.collect()

        sdi.register_barometer_callback(on_baro)
        for _ in range(messages):
            S.push(sdi, S.make_message("barometer"))
        if wait:
            assert S.wait_delivered(sdi, messages, 10.0)
        return sdi

    def listening(ports):
        count = 0
        for port in ports:
            with socket.socket() as probe:
                probe.settimeout(2.0)
                count += probe.connect_ex(("127.0.0.1", port)) == 0
        return count
    """
)

SHAPES = {
    "interface_with_bound_methods": "OwnsInterface",
    "gen1_observer_with_its_client": "OwnsStreamingClient",
    "device_client_observer_with_its_client": "OwnsDeviceClient",
    "server_with_method_factory": "OwnsServer",
    "closure_holding_its_interface": "closure_over_interface",
}


@pytest.mark.parametrize("make", SHAPES.values(), ids=SHAPES.keys())
def test_objects_owning_what_they_register_on_are_collected(make: str) -> None:
    code = PRELUDE + textwrap.dedent(
        f"""
        def make_and_drop(count):
            return [weakref.ref({make}()) for _ in range(count)]

        make_and_drop(1)  # threads the process keeps once started
        gc.collect()
        before = [threads(), descriptors()]
        refs = make_and_drop({COUNT})
        grown = [threads(), descriptors()]
        gc.collect()
        alive = sum(ref() is not None for ref in refs)
        # Library threads end when their owners go; allow them a moment.
        deadline = time.monotonic() + 30.0
        while [threads(), descriptors()] > before and time.monotonic() < deadline:
            time.sleep(0.02)
        print(json.dumps({{"alive": alive, "before": before, "grown": grown,
                          "after": [threads(), descriptors()],
                          "listening": listening(OwnsServer.ports)}}))
        """
    )
    result = run_python(code, timeout=120)
    assert result.returncode == 0, result.stderr[-3000:]
    report = json.loads(result.stdout.strip().splitlines()[-1])
    assert report["alive"] == 0, report
    assert report["grown"][0] > report["before"][0], report  # the objects had threads of their own
    assert report["after"][0] <= report["before"][0], report
    assert report["after"][1] <= report["before"][1], report
    assert report["listening"] == 0, report


def test_collection_while_the_library_delivers_is_safe() -> None:
    """Objects of three shapes are made while a thread collects in a loop and
    callbacks collect from inside deliveries; all are freed, every run."""
    code = PRELUDE + textwrap.dedent(
        """
        sdk.DeviceClient().connect().streaming_manager.start_streaming()
        done = threading.Event()

        def collect_in_a_loop():
            while not done.is_set():
                gc.collect()
                time.sleep(0.001)

        collector = threading.Thread(target=collect_in_a_loop)
        collector.start()
        refs = []
        for _ in range(4):
            for make in (lambda: OwnsInterface(20, wait=False), OwnsStreamingClient,
                         lambda: closure_over_interface(20, wait=False)):
                refs.extend(weakref.ref(make()) for _ in range(10))
        done.set()
        collector.join()
        deadline = time.monotonic() + 30.0
        while any(ref() is not None for ref in refs) and time.monotonic() < deadline:
            gc.collect()
            time.sleep(0.01)
        print(json.dumps({"alive": sum(ref() is not None for ref in refs), "delivered": delivered[0]}))
        """
    )
    for _ in range(3):
        result = run_python(code, timeout=120)
        assert result.returncode == 0, result.stderr[-3000:]
        report = json.loads(result.stdout.strip().splitlines()[-1])
        assert report["alive"] == 0, report
        assert report["delivered"] > 0, report


def test_an_interface_another_owner_serves_keeps_its_callbacks() -> None:
    """While a replay session holds the interface too, its callbacks are not
    the collector's to drop: the cycle stays, and deliveries go on."""
    code = PRELUDE + textwrap.dedent(
        """
        import tempfile
        path = os.path.join(tempfile.mkdtemp(), "session.vrs")
        vandra_sim.transports.write_recording(path, "SIM2-GC", 50)
        holder = OwnsInterface()
        config = vantor.ReplaySourceConfig()
        config.filename = path
        session = vantor.create_replay_source(config, holder.sdi)
        ref = weakref.ref(holder)
        del holder
        gc.collect()
        kept = ref() is not None
        deadline = time.monotonic() + 30.0
        while not session.is_finished() and time.monotonic() < deadline:
            time.sleep(0.01)
        session.stop()
        del session
        gc.collect()
        print(json.dumps({"kept": kept, "freed": ref() is None, "delivered": delivered[0]}))
        """
    )
    result = run_python(code, timeout=120)
    assert result.returncode == 0, result.stderr[-3000:]
    report = json.loads(result.stdout.strip().splitlines()[-1])
    assert report == {"kept": True, "freed": True, "delivered": report["delivered"]}, report
    assert report["delivered"] > 2, report
