"""fork() while the SDK runs threads: the child forgets the parent's threads
and objects. A child that only exits ends with its own exit code, whether by
sys.exit or by reaching the end of its script; a child that uses the SDK gets
fresh, working objects, and the parent's objects work there once registered or
subscribed anew."""

from __future__ import annotations

import os
import textwrap

import pytest

from support import SERVER_CONFIG_SOURCE, run_python

# Script runs per case, and forks per script run: the faults are races.
RUNS = 2
FORKS = 3
CHILD_CODE = 23

PRELUDE = textwrap.dedent(
    """
    import os, signal, sys, threading, time
    import tesri.sdk as sdk
    import tesri.vantor as vantor
    import vandra_sim

    S = vandra_sim.streams

    def registered_again(interface):
        got = threading.Event()
        interface.register_barometer_callback(lambda sample: got.set())
        S.push(interface, S.make_message("barometer"))
        assert got.wait(10), "no sample for the parent's interface registered again"
        interface.clear_callbacks()
    """
) + SERVER_CONFIG_SOURCE

# What runs in the parent when it forks; again() registers or subscribes the
# parent's objects anew, in the child.
PARENT_RUNNING = {
    "gen1_subscription": """
        class Observer:
            def on_imu_received(self, samples, index):
                pass
        sdk.DeviceClient().connect().streaming_manager.start_streaming()
        client = sdk.StreamingClient()
        client.set_streaming_client_observer(Observer())
        client.subscribe()

        def again():
            got = threading.Event()
            class ChildObserver:
                def on_imu_received(self, samples, index):
                    got.set()
            client.unsubscribe()
            client.set_streaming_client_observer(ChildObserver())
            client.subscribe()
            assert got.wait(10), "no sample for the parent's client subscribed again"
            client.unsubscribe()
        """,
    "http_server": """
        served = vantor.StreamDataInterface(False)
        served.register_imu_callback(lambda sample, label: None)
        server = vantor.TesriGen2HttpServer(server_config(), lambda: served)
        port = vandra_sim.transports.bound_port(server)
        push = vandra_sim.transports.push(f"http://127.0.0.1:{port}", "SIM2-FORK", duration_sec=120.0)

        def again():
            registered_again(served)
        """,
    "simulated_stream": """
        streamed = vantor.StreamDataInterface(False)
        streamed.register_imu_callback(lambda sample, label: None)
        streamer = S.start(streamed, seconds=120.0, realtime=True)

        def again():
            registered_again(streamed)
        """,
}

# What the child does before it ends.
CHILD_BODIES = {
    "only_exits": "",
    "uses_the_sdk": """
        gen1_got = threading.Event()
        class ChildObserver:
            def on_imu_received(self, samples, index):
                gen1_got.set()
        manager = sdk.DeviceClient().connect().streaming_manager
        if manager.streaming_state != sdk.StreamingState.Streaming:
            manager.start_streaming()
        child_client = sdk.StreamingClient()
        child_client.set_streaming_client_observer(ChildObserver())
        child_client.subscribe()
        assert gen1_got.wait(10), "no first-generation sample in the child"
        child_client.unsubscribe()
        gen2_got = threading.Event()
        child_sdi = vantor.StreamDataInterface(False)
        child_sdi.register_barometer_callback(lambda sample: gen2_got.set())
        S.push(child_sdi, S.make_message("barometer"))
        assert gen2_got.wait(10), "no second-generation sample in the child"
        child_sdi.clear_callbacks()
        """,
    "uses_the_parents_objects": "again()",
}

ENDINGS = {
    "sys_exit": f"sys.exit({CHILD_CODE})",
    "end_of_script": "pass",
}

PARENT_WAITS = """
        for _ in range({forks}):
            time.sleep(0.2)
            pid = os.fork()
            if pid == 0:
        {child}
                {ending}
                break
            deadline = time.monotonic() + 60
            status = None
            while status is None and time.monotonic() < deadline:
                done, waited = os.waitpid(pid, os.WNOHANG)
                if done:
                    status = waited
                else:
                    time.sleep(0.02)
            if status is None:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                print("child hung", flush=True)
            elif os.WIFSIGNALED(status):
                print("child signalled", os.WTERMSIG(status), flush=True)
            else:
                print("child exited", os.WEXITSTATUS(status), flush=True)
        """


# Neither sanitizer runtime of GCC 12 is safe to fork while other threads
# run: ThreadSanitizer ends a child that starts threads, and AddressSanitizer
# does not hold its allocator's locks across fork(), so a child can block for
# ever in malloc when a parent thread was allocating at that moment.
@pytest.mark.skipif(any(runtime in os.environ.get("LD_PRELOAD", "") for runtime in ("libtsan", "libasan")),
                    reason="the sanitizer runtimes are not safe to fork while other threads run")
@pytest.mark.parametrize("ending", sorted(ENDINGS))
@pytest.mark.parametrize("child", sorted(CHILD_BODIES))
@pytest.mark.parametrize("running", sorted(PARENT_RUNNING))
def test_forked_child_ends_with_its_own_exit_code(running: str, child: str, ending: str) -> None:
    child_code = textwrap.indent(textwrap.dedent(CHILD_BODIES[child]).strip("\n"), " " * 8)
    code = PRELUDE + textwrap.dedent(PARENT_RUNNING[running]) + textwrap.dedent(PARENT_WAITS).format(
        forks=FORKS, child=child_code, ending=ENDINGS[ending])
    expected = CHILD_CODE if ending == "sys_exit" else 0
    for _ in range(RUNS):
        result = run_python(code, timeout=300)
        assert result.returncode == 0, result.stderr[-3000:]
        outcomes = [line for line in result.stdout.splitlines() if line.startswith("child ")]
        assert outcomes == [f"child exited {expected}"] * FORKS, result.stdout[-2000:] + result.stderr[-3000:]
