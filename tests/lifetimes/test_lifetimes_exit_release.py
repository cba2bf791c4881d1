"""At interpreter exit the library lets go of the callables it holds, so the
script's globals are finalised: a file written at module level after a
registration has its content on disk, and __del__ of module-level objects
runs, whatever kind of callable the library held."""

from __future__ import annotations

import os
import textwrap
from pathlib import Path

import pytest

from support import SERVER_CONFIG_SOURCE, run_python

RUNS = 3
CONTENT = "written after registering"

PRELUDE = textwrap.dedent(
    """
    import sys
    import tesri.sdk as sdk
    import tesri.vantor as vantor
    import vandra_sim

    S = vandra_sim.streams
    out = open(sys.argv[1], "w")

    class Finalised:
        "Says so on standard output when it is finalised."
        def __del__(self):
            print("finalised", flush=True)

    marker = Finalised()

    def on_barometer(sample):
        marker

    class Gen1Observer:
        def on_imu_received(self, samples, index):
            marker

    class DeviceObserver:
        def on_device_discovered(self, target):
            marker

    def make_handler():
        marker
        return vantor.StreamDataInterface(False)
    """
) + SERVER_CONFIG_SOURCE

# What each script registers at module level before writing the file.
REGISTRATIONS = {
    "module_level_callback": """
        sdi = vantor.StreamDataInterface(False)
        sdi.register_barometer_callback(on_barometer)
        S.push(sdi, S.make_message("barometer"))
        assert S.wait_delivered(sdi, 1, 10.0)
        """,
    "gen1_observer": """
        sdk.DeviceClient().connect().streaming_manager.start_streaming()
        client = sdk.StreamingClient()
        observer = Gen1Observer()
        client.set_streaming_client_observer(observer)
        client.subscribe()
        """,
    "gen1_observer_after_unsubscribe": """
        client = sdk.StreamingClient()
        observer = Gen1Observer()
        client.set_streaming_client_observer(observer)
        client.subscribe()
        client.unsubscribe()
        """,
    "device_client_observer": """
        device_client = vantor.DeviceClient()
        observer = DeviceObserver()
        device_client.set_observer(observer)
        vandra_sim.gen2.add_device("SIM2-EXIT")
        """,
    "server_factory": """
        server = vantor.TesriGen2HttpServer(server_config(), make_handler)
        """,
    "server_factory_after_stop_and_join": """
        server = vantor.TesriGen2HttpServer(server_config(), make_handler)
        server.stop()
        server.join()
        """,
}


@pytest.mark.parametrize("registration", REGISTRATIONS.values(), ids=REGISTRATIONS.keys())
def test_module_level_data_is_finalised_at_exit(tmp_path: Path, registration: str) -> None:
    code = PRELUDE + textwrap.dedent(registration) + f"out.write({CONTENT!r})\n"
    for run in range(RUNS):
        path = tmp_path / f"out{run}.txt"
        # The script ends with what it registered on still referenced.
        result = run_python(code.replace("sys.argv[1]", repr(os.fspath(path))), timeout=60,
                            exits_with_threads=True)
        assert result.returncode == 0, result.stderr[-3000:]
        assert path.read_text() == CONTENT
        assert "finalised" in result.stdout.splitlines(), result.stdout[-2000:]
