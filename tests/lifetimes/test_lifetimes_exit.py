"""Interpreter exit while threads are busy: daemon threads inside calls that
release the interpreter lock, and handlers that are slow or never return.
Every script must end with its own exit code, promptly, every time."""

from __future__ import annotations

import tempfile
import textwrap
import time

import pytest

from support import SERVER_CONFIG_SOURCE, run_python

# Each script is run this often: the faults it guards against are races.
RUNS = 3
# Time allowed from the script's last line to the end of the process.
EXIT_SECONDS = 5.0

PRELUDE = textwrap.dedent(
    """
    import os, queue, sys, threading, time
    import tesri.sdk as sdk
    import tesri.vantor as vantor
    import vandra_sim

    S = vandra_sim.streams
    entered = threading.Event()

    def slow(*args, **kwargs):
        entered.set()
        time.sleep(2.0)

    def gen1_client(observer):
        client = sdk.StreamingClient()
        client.set_streaming_client_observer(observer)
        client.subscribe()
        return client

    class SlowImu:
        def on_imu_received(self, samples, index):
            slow()

    def leave():
        print("leaving", time.monotonic(), flush=True)
    """
) + SERVER_CONFIG_SOURCE


def run_exit_script(*parts: str) -> None:
    """Runs PRELUDE and the parts, the last of which ends by calling leave();
    checks that the process exits with code 0 within EXIT_SECONDS of that
    call. A script that writes files writes them into the folder named by
    EXIT_FOLDER, removed afterwards. The scripts end on purpose while threads
    of the library still run (or are left behind)."""
    code = PRELUDE + "".join(textwrap.dedent(part) for part in parts)
    for _ in range(RUNS):
        with tempfile.TemporaryDirectory() as folder:
            result = run_python(code, timeout=60, env={"EXIT_FOLDER": folder}, exits_with_threads=True)
            ended = time.monotonic()
        assert result.returncode == 0, result.stderr[-3000:]
        lines = [line for line in result.stdout.splitlines() if line.startswith("leaving ")]
        assert lines, result.stdout[-2000:]
        assert ended - float(lines[-1].split()[1]) < EXIT_SECONDS, result.stdout[-2000:]


# Setup, then the call a daemon thread is inside (or keeps making) when the
# script ends. Calls that return at once are made in a loop.
LOCK_RELEASING_CALLS = {
    "unsubscribe": (
        """
        sdk.DeviceClient().connect().streaming_manager.start_streaming()
        client = gen1_client(SlowImu())
        assert entered.wait(10)
        """,
        "client.unsubscribe()",
    ),
    "clear_callbacks": (
        """
        sdi = vantor.StreamDataInterface(False)
        sdi.register_barometer_callback(slow)
        S.push(sdi, S.make_message("barometer"))
        assert entered.wait(10)
        """,
        "sdi.clear_callbacks()",
    ),
    "server_join": (
        """
        server = vantor.TesriGen2HttpServer(server_config(), lambda: None)
        """,
        "server.join()",
    ),
    "server_stop": (
        """
        server = vantor.TesriGen2HttpServer(server_config(), lambda: None)
        """,
        "while True: server.stop()",
    ),
    "replay": (
        """
        path = os.path.join(os.environ["EXIT_FOLDER"], "exit.brell")
        vandra_sim.transports.write_recording(path, "SIM2-EXIT", 200)
        sdi = vantor.StreamDataInterface(False)
        sdi.register_raw_message_callback(lambda m, i: None)
        config = vantor.ReplaySourceConfig()
        config.filename = path
        """,
        "while True: vantor.create_replay_source(config, sdi).stop()",
    ),
    "webrtc": (
        """
        rtc = vantor.create_webrtc_stream_data()
        rtc.register_imu_callback(lambda m, label: None)
        webrtc = vantor.WebRtcConfig(); webrtc.room_id = "exit-room"
        client = vantor.TesriGen2WebRtcClient(rtc)
        client.set_server_config(webrtc)
        """,
        "while True: client.start_server(); client.stop_server()",
    ),
    "simulated_stream": (
        """
        sdi = vantor.StreamDataInterface(False)
        sdi.register_imu_callback(lambda m, label: None)
        """,
        "S.stream(sdi, seconds=60.0, realtime=True)",
    ),
    "wait_delivered": (
        """
        sdi = vantor.StreamDataInterface(False)
        sdi.register_barometer_callback(lambda m: None)
        """,
        "S.wait_delivered(sdi, 10**9, 60.0)",
    ),
    "device_events": (
        """
        class Observer:
            def on_device_discovered(self, target):
                slow()
        device_client = vantor.DeviceClient()
        device_client.set_observer(Observer())
        vandra_sim.gen2.add_device("SIM2-EXIT")
        assert entered.wait(10)
        """,
        "vandra_sim.gen2.wait_idle(60.0)",
    ),
}


@pytest.mark.parametrize("name", sorted(LOCK_RELEASING_CALLS))
def test_exit_while_a_daemon_thread_is_inside_a_lock_releasing_call(name: str) -> None:
    setup, call = LOCK_RELEASING_CALLS[name]
    run_exit_script(
        setup,
        f"""
        started = threading.Event()
        def inside():
            started.set()
            {call}
        threading.Thread(target=inside, daemon=True).start()
        assert started.wait(10)
        time.sleep(0.3)
        leave()
        """,
    )


# A handler that never returns: it puts into a bounded queue that nobody reads.
BLOCKED_HANDLERS = {
    "first_generation": """
        full = queue.Queue(maxsize=1)
        class Observer:
            def on_imu_received(self, samples, index):
                entered.set()
                full.put(samples)
        sdk.DeviceClient().connect().streaming_manager.start_streaming()
        client = gen1_client(Observer())
        """,
    "second_generation": """
        full = queue.Queue(maxsize=1)
        def put(sample, label):
            entered.set()
            full.put(sample)
        sdi = vantor.StreamDataInterface(False)
        sdi.register_imu_callback(put)
        streamer = S.start(sdi, seconds=60.0, realtime=True)
        """,
    "two_first_generation_clients": """
        full = queue.Queue(maxsize=1)
        class Observer:
            def on_imu_received(self, samples, index):
                entered.set()
                full.put(samples)
        sdk.DeviceClient().connect().streaming_manager.start_streaming()
        first = gen1_client(Observer())
        second = gen1_client(Observer())
        """,
    "both_generations": """
        full = queue.Queue(maxsize=1)
        gen2_entered = threading.Event()
        class Observer:
            def on_imu_received(self, samples, index):
                entered.set()
                full.put(samples)
        def put(sample, label):
            gen2_entered.set()
            full.put(sample)
        sdk.DeviceClient().connect().streaming_manager.start_streaming()
        client = gen1_client(Observer())
        sdi = vantor.StreamDataInterface(False)
        sdi.register_imu_callback(put)
        streamer = S.start(sdi, seconds=60.0, realtime=True)
        assert gen2_entered.wait(10)
        """,
    "first_generation_sleeping": """
        class Observer:
            def on_imu_received(self, samples, index):
                entered.set()
                time.sleep(15)
        sdk.DeviceClient().connect().streaming_manager.start_streaming()
        client = gen1_client(Observer())
        """,
}


@pytest.mark.parametrize("name", sorted(BLOCKED_HANDLERS))
def test_exit_while_a_handler_does_not_return(name: str) -> None:
    run_exit_script(
        BLOCKED_HANDLERS[name],
        """
        assert entered.wait(10)
        time.sleep(0.3)
        leave()
        """,
    )


# Clean-up that runs after the SDK's exit sequence (an atexit function
# registered before the SDK was imported) while a callback is blocked: setup,
# then the clean-up's body.
LATE_CLEAN_UPS = {
    "clear_callbacks": (
        """
        full = queue.Queue(maxsize=1)
        def put(sample, label):
            entered.set()
            full.put(sample)
        sdi = vantor.StreamDataInterface(False)
        sdi.register_imu_callback(put)
        streamer = S.start(sdi, seconds=60.0, realtime=True)
        """,
        "sdi.clear_callbacks()",
    ),
    "replay_stop": (
        """
        import tempfile
        full = queue.Queue(maxsize=1)
        def put(message, index):
            entered.set()
            full.put(message)
        folder = tempfile.TemporaryDirectory()
        path = os.path.join(folder.name, "late.brell")
        vandra_sim.transports.write_recording(path, "SIM2-LATE", 200)
        sdi = vantor.StreamDataInterface(False)
        sdi.register_raw_message_callback(put)
        config = vantor.ReplaySourceConfig()
        config.filename = path
        replay = vantor.create_replay_source(config, sdi)
        """,
        "replay.stop()",
    ),
    "server_stop_join": (
        """
        full = queue.Queue(maxsize=1)
        full.put(None)
        def factory():
            entered.set()
            full.put(None)
        server = vantor.TesriGen2HttpServer(server_config(), factory)
        port = vandra_sim.transports.bound_port(server)
        push = vandra_sim.transports.push(f"http://127.0.0.1:{port}", "SIM2-LATE", duration_sec=60.0)
        """,
        "server.stop(); server.join()",
    ),
}


@pytest.mark.parametrize("name", sorted(LATE_CLEAN_UPS))
def test_exit_with_late_clean_up_while_a_callback_is_blocked(name: str) -> None:
    setup, clean_up = LATE_CLEAN_UPS[name]
    late = textwrap.dedent(
        f"""
        import atexit
        def late_clean_up():
            {clean_up}
            print("cleaned up", flush=True)
        atexit.register(late_clean_up)
        """
    )
    code = late + PRELUDE + textwrap.dedent(setup) + textwrap.dedent(
        """
        assert entered.wait(10)
        time.sleep(0.3)
        leave()
        """
    )
    for _ in range(RUNS):
        result = run_python(code, timeout=60, exits_with_threads=True)
        ended = time.monotonic()
        assert result.returncode == 0, result.stderr[-3000:]
        assert "cleaned up" in result.stdout, result.stdout[-2000:] + result.stderr[-2000:]
        lines = [line for line in result.stdout.splitlines() if line.startswith("leaving ")]
        assert ended - float(lines[-1].split()[1]) < EXIT_SECONDS, result.stdout[-2000:]
