"""Device-client observer: handler calls, error lines, lifetimes and exit safety."""

from __future__ import annotations

import gc
import threading
import weakref

import pytest

import vandra_sim
from tesri import vantor

from support import assert_replaced_are_collected, run_python, wait_until
from vantor_helpers import SERIAL, calls_of


class Recorder:
    """Observer with all four handlers, recording what arrives."""

    def __init__(self) -> None:
        self.events: list[tuple] = []
        self.lock = threading.Lock()

    def _add(self, *event: object) -> None:
        with self.lock:
            self.events.append(event)

    def on_device_discovered(self, target: vantor.DeviceTarget) -> None:
        self._add("discovered", target.ip, target.serial)

    def on_device_disappeared(self, text: str) -> None:
        self._add("disappeared", text)

    def on_connection_state_changed(self, device: vantor.Device | None, state: vantor.ConnectionState) -> None:
        self._add("state", device, state)

    def on_device_client_failure(self, device: vantor.Device | None, code: int, message: str) -> None:
        self._add("failure", device, code, message)

    def wait_for(self, count: int) -> list[tuple]:
        assert wait_until(lambda: len(self.events) >= count), self.events
        with self.lock:
            return list(self.events)


def test_all_events_reach_handlers(gen2_sim, client) -> None:
    recorder = Recorder()
    client.set_observer(recorder)
    gen2_sim.add_device(SERIAL, ip="10.1.1.1")
    device = client.connect()
    gen2_sim.inject_failure(SERIAL, -3, "radio lost")
    client.disconnect(device)
    gen2_sim.remove_device(SERIAL)
    events = recorder.wait_for(5)
    assert events[0] == ("discovered", "10.1.1.1", SERIAL)
    assert events[1] == ("state", device, vantor.ConnectionState.CONNECTED)
    assert events[1][1] is device
    assert events[2] == ("failure", device, -3, "radio lost")
    assert events[3] == ("state", device, vantor.ConnectionState.DISCONNECTED)
    assert events[4] == ("disappeared", SERIAL)
    assert type(events[4][1]) is str


def test_failure_without_device_passes_none(gen2_sim, client) -> None:
    recorder = Recorder()
    client.set_observer(recorder)
    gen2_sim.inject_failure("nobody", 12, "")
    assert recorder.wait_for(1) == [("failure", None, 12, "")]


@pytest.mark.parametrize("value, expected", [(0, "CONNECTED"), (1, "DISCONNECTED"), (2, "DISCONNECTED"),
                                             (-1, "DISCONNECTED"), (2**31 - 1, "DISCONNECTED")])
def test_state_values(gen2_sim, client, value: int, expected: str) -> None:
    recorder = Recorder()
    client.set_observer(recorder)
    gen2_sim.inject_connection_state("nobody", value)
    [(_, device, state)] = recorder.wait_for(1)
    assert device is None
    assert state is getattr(vantor.ConnectionState, expected)


class Partial:
    on_device_discovered = None

    def __init__(self) -> None:
        self.seen: list[str] = []

    def on_device_disappeared(self, text: str) -> None:
        self.seen.append(text)


class Raising:
    @property
    def on_device_discovered(self):  # noqa: ANN201 - a lookup that fails
        raise RuntimeError("lookup failed")

    def on_device_disappeared(self, text: str) -> None:
        self.last = text


@pytest.mark.parametrize("observer", [type("Empty", (), {})(), Partial(), Raising()],
                         ids=["no-handlers", "none-handler", "raising-lookup"])
def test_missing_handlers_are_ignored(gen2_sim, client, capfd, observer: object) -> None:
    client.set_observer(observer)
    assert type(observer.__cpp_observer).__name__ == "PyCapsule"
    gen2_sim.add_device(SERIAL)
    gen2_sim.remove_device(SERIAL)
    assert gen2_sim.wait_idle(5.0)
    assert "callback error" not in capfd.readouterr().err
    if isinstance(observer, Partial):
        assert observer.seen == [SERIAL]


@pytest.mark.parametrize("observer, error", [(None, AttributeError), (object(), AttributeError)])
def test_observer_without_attributes_raises_after_handing_over(client, observer: object, error: type) -> None:
    with pytest.raises(error):
        client.set_observer(observer)
    assert calls_of("set_observer")[-1][2] == ["observer"]


def test_capsule_and_deleting_it_keeps_events(gen2_sim, client) -> None:
    recorder = Recorder()
    client.set_observer(observer=recorder)
    capsule = recorder.__cpp_observer
    assert type(capsule).__name__ == "PyCapsule"
    assert "capsule object NULL" in repr(capsule)
    del capsule
    del recorder.__cpp_observer
    gen2_sim.add_device(SERIAL)
    assert recorder.wait_for(1)[0][0] == "discovered"


@pytest.mark.parametrize("handler, trigger, prefix", [
    ("on_device_discovered", lambda sim: sim.add_device(SERIAL), "onDeviceDiscovered"),
    ("on_device_disappeared", lambda sim: (sim.add_device(SERIAL), sim.remove_device(SERIAL)), "onDeviceDisappeared"),
    ("on_device_client_failure", lambda sim: sim.inject_failure(SERIAL, 1, "x"), "onDeviceClientFailure"),
    ("on_connection_state_changed", lambda sim: sim.inject_connection_state(SERIAL, 0), "onConnectionStateChanged"),
])
def test_handler_errors_are_reported_and_next_event_delivered(gen2_sim, client, capfd, handler: str, trigger,
                                                              prefix: str) -> None:
    calls: list[tuple] = []

    def failing_then_recording(*args: object) -> None:
        calls.append(args)
        if len(calls) == 1:
            raise ValueError("bad handler")

    observer = type("Observer", (), {})()
    setattr(observer, handler, failing_then_recording)
    client.set_observer(observer)
    trigger(gen2_sim)
    assert gen2_sim.wait_idle(5.0)
    gen2_sim.reset()
    trigger(gen2_sim)
    assert wait_until(lambda: len(calls) == 2)
    assert gen2_sim.wait_idle(5.0)
    err = capfd.readouterr().err
    lines = [line for line in err.splitlines() if "callback error" in line]
    assert len(lines) == 1
    assert lines[0].startswith(f"{prefix} callback error: ")
    assert "bad handler" in lines[0]


def test_non_callable_handler_reports_type_error(gen2_sim, client, capfd) -> None:
    observer = type("Observer", (), {"on_device_discovered": 5})()
    client.set_observer(observer)
    gen2_sim.add_device(SERIAL)
    assert gen2_sim.wait_idle(5.0)
    assert "onDeviceDiscovered callback error: " in capfd.readouterr().err


def test_module_level_function_gets_exact_arguments(gen2_sim, client) -> None:
    received: list[tuple] = []

    def on_device_client_failure(*args: object) -> None:
        received.append(args)

    observer = type("Observer", (), {})()
    observer.on_device_client_failure = on_device_client_failure
    client.set_observer(observer)
    gen2_sim.inject_failure("x", -40, "msg")
    assert wait_until(lambda: received == [(None, -40, "msg")])


def test_replaced_observer_is_released_on_a_library_thread(gen2_sim, client) -> None:
    class Holder:
        def on_device_discovered(self, target: vantor.DeviceTarget) -> None:
            pass

    first = Holder()
    alive = weakref.ref(first)
    client.set_observer(first)
    del first.__cpp_observer
    del first
    client.set_observer(Recorder())
    assert wait_until(lambda: alive() is None)


class DiscoveryCounter:
    """An observer whose handler is a bound method: the observer, its handler
    and the capsule stored on it form a cycle through native references."""

    def __init__(self, seen: list[str]) -> None:
        self.seen = seen

    def on_device_discovered(self, target: vantor.DeviceTarget) -> None:
        self.seen.append(target.serial)


def test_replaced_observers_are_collected(gen2_sim, client) -> None:
    last = assert_replaced_are_collected(client.set_observer, lambda: DiscoveryCounter([]))
    assert type(last().__cpp_observer).__name__ == "PyCapsule"


def test_an_attached_observer_survives_collection(gen2_sim, client) -> None:
    seen: list[str] = []
    client.set_observer(DiscoveryCounter(seen))  # only the client and the cycle hold it
    gc.collect()
    gen2_sim.add_device(SERIAL)
    assert wait_until(lambda: seen == [SERIAL])


def test_handlers_are_read_once(gen2_sim, client) -> None:
    recorder = Recorder()
    client.set_observer(recorder)
    recorder.on_device_discovered = lambda target: None
    gen2_sim.add_device(SERIAL)
    assert recorder.wait_for(1)[0][0] == "discovered"


EXIT_SCRIPT = """
import threading, time, vandra_sim
from tesri import vantor
sim = vandra_sim.gen2
sim.add_device("EXIT-1")
started = threading.Event()

class Slow:
    def on_device_client_failure(self, device, code, message):
        started.set()
        end = time.monotonic() + ({busy} if code == 0 else 0)
        while time.monotonic() < end:  # Python code still running when the script ends
            pass
        time.sleep({delay})
    def on_connection_state_changed(self, device, state):
        pass

client = vantor.DeviceClient()
observer = Slow()
client.set_observer(observer)
device = client.connect()
for i in range(200):
    sim.inject_failure("EXIT-1", i, "event")
assert started.wait(30)
print("exiting", flush=True)
"""


@pytest.mark.parametrize("delay, busy", [(0.0, 0.0), (0.02, 0.0), (0.0, 6.0)])
def test_no_crash_at_exit_with_events_arriving(delay: float, busy: float) -> None:
    script = EXIT_SCRIPT.format(delay=delay, busy=busy)
    result = run_python(script, exits_with_threads=True)
    assert result.returncode == 0, result.stderr
    assert "exiting" in result.stdout
