"""Callbacks of the two generations stopping each other's streams at the same
moment: a first-generation handler stops a second-generation stream (its
callbacks, or the replay that feeds it) while a second-generation callback
unsubscribes that first-generation client. Neither stop may wait for the
other callback: many rounds in several processes at once end without a
deadlock."""

from __future__ import annotations

import textwrap

import pytest

from support import start_python

PROCESSES = 4
ROUNDS = 100
# Bound of one process's whole run: a deadlock shows as a process still running.
PROCESS_SECONDS = 300

SCRIPT = textwrap.dedent(
    """
    import os, tempfile, threading
    import tesri.sdk as sdk
    import tesri.vantor as vantor
    import vandra_sim

    S = vandra_sim.streams
    STOP = {stop!r}
    folder = tempfile.TemporaryDirectory()
    recording = os.path.join(folder.name, "cross.brell")
    vandra_sim.transports.write_recording(recording, "SIM2-CROSS", 5000)
    sdk.DeviceClient().connect().streaming_manager.start_streaming()

    def one_round():
        both_inside = threading.Barrier(2, timeout=10)
        gen1_done = threading.Event()
        gen2_done = threading.Event()
        sdi = vantor.StreamDataInterface(False)
        client = sdk.StreamingClient()
        feed = []

        def stop_gen2():
            if STOP == "clear_callbacks":
                sdi.clear_callbacks()
            else:
                feed[0].stop()

        class Observer:
            def on_imu_received(self, samples, index):
                if gen1_done.is_set():
                    return
                both_inside.wait()
                stop_gen2()
                gen1_done.set()

        def on_gen2(*args):
            if gen2_done.is_set():
                return
            both_inside.wait()
            client.unsubscribe()
            gen2_done.set()

        if STOP == "clear_callbacks":
            sdi.register_imu_callback(on_gen2)
            feed.append(S.start(sdi, seconds=60.0, realtime=True))
        else:
            sdi.register_raw_message_callback(on_gen2)
            config = vantor.ReplaySourceConfig()
            config.filename = recording
            feed.append(vantor.create_replay_source(config, sdi))
        client.set_streaming_client_observer(Observer())
        client.subscribe()
        assert gen1_done.wait(30) and gen2_done.wait(30), "a callback's stop did not return"
        feed[0].stop()
        sdi.clear_callbacks()
        client.unsubscribe()

    for _ in range({rounds}):
        one_round()
    print("rounds done", flush=True)
    """
)


@pytest.mark.parametrize("stop", ["clear_callbacks", "replay_stop"])
def test_callbacks_of_both_generations_stop_each_other(stop: str) -> None:
    code = SCRIPT.format(stop=stop, rounds=ROUNDS)
    processes = [start_python(code) for _ in range(PROCESSES)]
    results = []
    try:
        for process in processes:
            out, err = process.communicate(timeout=PROCESS_SECONDS)
            results.append((process.returncode, out, err))
    finally:
        for process in processes:
            if process.poll() is None:
                process.kill()
                process.communicate()
    for returncode, out, err in results:
        assert returncode == 0, err[-3000:]
        assert "rounds done" in out, out[-2000:] + err[-2000:]
