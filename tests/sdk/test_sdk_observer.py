"""The streaming observer: handlers, error reporting, lifetimes and exit."""

from __future__ import annotations

import gc
import sys
import textwrap
import threading
import types
from typing import Any

import pytest

import tesri.sdk as sdk
from support import assert_replaced_are_collected, run_python

SDT = sdk.StreamingDataType
CALLBACK_ERROR = "Exception occurred during callback: "


def test_only_the_present_handlers_are_called(subscribe: Any, sim: Any, wait_until: Any) -> None:
    batches: list[tuple[list[Any], int]] = []

    class ImuOnly:
        def on_imu_received(self, samples: list[Any], index: int) -> None:
            batches.append((samples, index))

    subscribe(ImuOnly())
    sim.emit_failure(5, "ignored")
    sim.emit_baro(1, 20.0, 1000.0)
    sim.emit_imu([{"temperature": 1.0}], 1)
    assert wait_until(lambda: len(batches) == 1)
    samples, index = batches[0]
    assert index == 1 and samples[0].temperature == 1.0
    assert wait_until(lambda: sim.delivered()["baro"] == 1 and sim.delivered()["failure"] == 1)


def test_observer_attribute_is_the_adaptor(subscribe: Any, Recorder: Any) -> None:
    observer = Recorder()
    subscribe(observer)
    assert isinstance(getattr(observer, "__observer"), sdk.OssStreamingClientObserverAdaptor)
    with pytest.raises(TypeError, match="No constructor defined!$"):
        sdk.OssStreamingClientObserverAdaptor()


class ImuCounter:
    """An observer whose handler is a bound method: the observer, its handler
    and the adaptor stored on it form a cycle through native references."""

    def __init__(self, seen: list[int]) -> None:
        self.seen = seen

    def on_imu_received(self, samples: list[Any], index: int) -> None:
        self.seen.append(index)


def test_replaced_observers_are_collected(sim: Any, wait_until: Any) -> None:
    client = sdk.StreamingClient()
    last = assert_replaced_are_collected(client.set_streaming_client_observer, lambda: ImuCounter([]))
    del client
    assert wait_until(lambda: gc.collect() >= 0 and last() is None)


def test_an_attached_observer_survives_collection(subscribe: Any, sim: Any, wait_until: Any) -> None:
    seen: list[int] = []
    subscribe(ImuCounter(seen))  # only the client and the cycle hold it
    gc.collect()
    sim.emit_imu([{"temperature": 1.0}], 4)
    assert wait_until(lambda: seen == [4])


def test_handlers_run_on_library_threads(subscribe: Any, sim: Any, Recorder: Any) -> None:
    observer = Recorder()
    subscribe(observer)
    sim.emit_baro(1, 20.0, 1000.0)
    observer.wait_for("on_baro_received")
    assert threading.get_ident() not in observer.threads


def test_raising_handler_is_reported_and_the_next_event_arrives(
    subscribe: Any, sim: Any, capsys: pytest.CaptureFixture[str], wait_until: Any
) -> None:
    seen: list[float] = []

    class Raising:
        def on_baro_received(self, sample: Any) -> None:
            seen.append(sample.pressure)
            if len(seen) == 1:
                raise ValueError("bad")

    subscribe(Raising())
    sim.emit_baro(1, 20.0, 1.0)
    sim.emit_baro(2, 20.0, 2.0)
    assert wait_until(lambda: len(seen) == 2)
    out = capsys.readouterr().out
    assert out.startswith(CALLBACK_ERROR)
    assert "ValueError" in out and "bad" in out
    assert seen == [1.0, 2.0]


def test_failure_reports_reach_the_failure_handler(subscribe: Any, sim: Any, Recorder: Any) -> None:
    observer = Recorder()
    subscribe(observer)
    sim.emit_failure(-2, "gone")
    sim.emit_failure(12345, "")
    events = observer.wait_for("on_streaming_client_failure", 2)
    assert events[0] == (sdk.ErrorCode.ConnectionLost, "gone")
    code, message = events[1]
    assert isinstance(code, sdk.ErrorCode) and code.name == "???" and code.value == 12345
    assert message == ""


def test_removed_device_reports_connection_lost(subscribe: Any, sim: Any, Recorder: Any) -> None:
    observer = Recorder()
    subscribe(observer)
    sim.remove_device(sim.DEFAULT_SERIAL)
    code, message = observer.wait_for("on_streaming_client_failure")[0]
    assert code == sdk.ErrorCode.ConnectionLost and sim.DEFAULT_SERIAL in message


def test_handlers_are_read_once(subscribe: Any, sim: Any, wait_until: Any) -> None:
    calls: list[str] = []

    class Observer:
        def on_baro_received(self, sample: Any) -> None:
            calls.append("first")

    observer = Observer()
    client = subscribe(observer)
    observer.on_baro_received = lambda sample: calls.append("second")  # type: ignore[method-assign]
    sim.emit_baro(1, 20.0, 1.0)
    assert wait_until(lambda: calls == ["first"])
    client.set_streaming_client_observer(observer)
    sim.emit_baro(2, 20.0, 1.0)
    assert wait_until(lambda: calls == ["first", "second"])


def test_failing_attribute_lookup_counts_as_missing(subscribe: Any, sim: Any, wait_until: Any) -> None:
    seen: list[Any] = []

    class Odd:
        @property
        def on_baro_received(self) -> Any:
            raise RuntimeError("no handler here")

        def on_magneto_received(self, sample: Any) -> None:
            seen.append(sample)

    subscribe(Odd())
    sim.emit_baro(1, 20.0, 1.0)
    sim.emit_magneto({"mag_valid": True})
    assert wait_until(lambda: len(seen) == 1)
    assert sim.delivered()["baro"] == 1


def test_non_callable_handler_is_reported(
    subscribe: Any, sim: Any, capsys: pytest.CaptureFixture[str], wait_until: Any
) -> None:
    observer = types.SimpleNamespace(on_baro_received=42)
    subscribe(observer)
    sim.emit_baro(1, 20.0, 1.0)
    assert wait_until(lambda: sim.delivered()["baro"] == 1)
    out = capsys.readouterr().out
    assert out.startswith(CALLBACK_ERROR) and "TypeError" in out


def test_objects_without_attributes_are_refused(sim: Any) -> None:
    class Slotted:
        __slots__ = ("x",)

    client = sdk.StreamingClient()
    with pytest.raises(AttributeError):
        client.set_streaming_client_observer(Slotted())
    with pytest.raises((AttributeError, TypeError)):
        client.set_streaming_client_observer(7)


def test_missing_sensor_data_class_fails_before_attaching(
    sim: Any, monkeypatch: pytest.MonkeyPatch, Recorder: Any
) -> None:
    import velkin_tools.core.sensor_data as sensor_data

    monkeypatch.delattr(sensor_data, "MotionData")
    observer = Recorder()
    with pytest.raises(AttributeError):
        sdk.StreamingClient().set_streaming_client_observer(observer)
    assert not hasattr(observer, "__observer")


def test_argument_errors_skip_the_event(
    subscribe: Any, sim: Any, capsys: pytest.CaptureFixture[str], monkeypatch: pytest.MonkeyPatch, wait_until: Any
) -> None:
    import velkin_tools.core.sensor_data as sensor_data

    class Refusing(sensor_data.MotionData):  # type: ignore[misc, name-defined]
        def __setattr__(self, name: str, value: Any) -> None:
            if name == "temperature":
                raise ValueError("no temperature")
            super().__setattr__(name, value)

    monkeypatch.setattr(sensor_data, "MotionData", Refusing)
    seen: list[Any] = []

    class Observer:
        def on_magneto_received(self, sample: Any) -> None:
            seen.append(sample)

        def on_image_received(self, image: Any, record: Any) -> None:
            seen.append(image)

        def on_baro_received(self, sample: Any) -> None:
            seen.append(sample)

    subscribe(Observer())
    sim.emit_magneto({})
    sim.emit_image(0, 4, 4, with_pixels=False)
    sim.emit_baro(1, 20.0, 1.0)
    assert wait_until(lambda: len(seen) == 1)
    lines = capsys.readouterr().out.splitlines()
    errors = [line for line in lines if line.startswith(CALLBACK_ERROR)]
    assert len(errors) == 2
    assert "no temperature" in errors[0]
    assert "optional" in errors[1]
    assert type(seen[0]).__name__ == "BarometerData"


def test_subscription_data_types_are_honoured(subscribe: Any, sim: Any, Recorder: Any) -> None:
    observer = Recorder()
    config = sdk.StreamingSubscriptionConfig()
    config.subscriber_data_type = SDT.Imu | SDT.Baro
    subscribe(observer, config)
    sim.emit_image(0, 4, 4)
    sim.emit_magneto({})
    sim.emit_baro(1, 20.0, 1.0)
    observer.wait_for("on_baro_received")
    assert observer.events["on_image_received"] == []
    assert observer.events["on_magneto_received"] == []


def test_full_queue_drops_its_oldest_events(subscribe: Any, sim: Any, wait_until: Any) -> None:
    entered, release = threading.Event(), threading.Event()
    pressures: list[float] = []

    class Blocking:
        def on_baro_received(self, sample: Any) -> None:
            entered.set()
            release.wait(10)
            pressures.append(sample.pressure)

    config = sdk.StreamingSubscriptionConfig()
    config.message_queue_size[SDT.Baro] = 2
    subscribe(Blocking(), config)
    sim.emit_baro(0, 20.0, 0.0)
    assert entered.wait(10)
    for pressure in range(1, 6):
        sim.emit_baro(pressure, 20.0, float(pressure))
    release.set()
    assert wait_until(lambda: len(pressures) == 3)
    assert pressures == [0.0, 4.0, 5.0]
    assert sim.dropped()["baro"] == 3


def test_stream_runs_and_stops_without_leftovers(device: sdk.Device, sim: Any, wait_until: Any) -> None:
    counts: dict[str, int] = {"imu": 0, "image": 0}

    def on_imu(samples: list[Any], index: int) -> None:
        counts["imu"] += len(samples)

    def on_image(image: Any, record: Any) -> None:
        counts["image"] += 1

    before = (sys.getrefcount(on_imu), sys.getrefcount(on_image))
    observer = types.SimpleNamespace(on_imu_received=on_imu, on_image_received=on_image)
    streaming = device.streaming_manager
    streaming.start_streaming()
    client = sdk.StreamingClient()
    client.set_streaming_client_observer(observer)
    client.subscribe()
    assert wait_until(lambda: counts["imu"] >= 4000 and counts["image"] >= 20)
    client.unsubscribe()
    streaming.stop_streaming()
    assert wait_until(lambda: sim.live_threads() == 0)
    delivered = dict(counts)
    del client, observer
    gc.collect()
    assert (sys.getrefcount(on_imu), sys.getrefcount(on_image)) == before
    assert counts == delivered


def test_unsubscribe_from_inside_a_handler(sim: Any, wait_until: Any) -> None:
    client = sdk.StreamingClient()
    seen: list[float] = []

    class Quitting:
        def on_baro_received(self, sample: Any) -> None:
            seen.append(sample.pressure)
            client.unsubscribe()

    client.set_streaming_client_observer(Quitting())
    client.subscribe()
    sim.emit_baro(1, 20.0, 1.0)
    assert wait_until(lambda: not client.is_subscribed() and sim.live_threads() == 0)
    sim.emit_baro(2, 20.0, 2.0)
    assert seen == [1.0]


DROP_SCRIPT = textwrap.dedent(
    """
    import tesri.sdk as sdk
    import vandra_sim

    class Busy:
        def on_imu_received(self, samples, index):
            sum(range(2000))

    for _ in range(20):
        client = sdk.StreamingClient()
        config = client.subscription_config
        config.message_queue_size[sdk.StreamingDataType.Imu] = 1000
        client.subscription_config = config
        client.set_streaming_client_observer(Busy())
        client.subscribe()
        vandra_sim.gen1.emit_imu_burst(500, 10)
        del client  # the last owner goes while handlers wait for the lock
    assert vandra_sim.gen1.live_threads() == 0
    print("done")
    """
)


def test_dropping_a_busy_client_does_not_deadlock() -> None:
    result = run_python(DROP_SCRIPT)
    assert result.returncode == 0, result.stderr
    assert "done" in result.stdout


EXIT_SCRIPT = textwrap.dedent(
    """
    import time
    import tesri.sdk as sdk

    class Observer:
        def on_imu_received(self, samples, index):
            time.sleep(0.001)
        def on_image_received(self, image, record):
            self.image = image
        def on_audio_received(self, audio, record):
            pass

    device = sdk.DeviceClient().connect()
    device.streaming_manager.start_streaming()
    client = device.streaming_manager.streaming_client
    observer = Observer()
    client.set_streaming_client_observer(observer)
    client.subscribe()
    extra = sdk.StreamingClient()
    extra.set_streaming_client_observer(observer)
    extra.subscribe()
    time.sleep({delay})
    print("leaving")
    """
)


@pytest.mark.parametrize("delay", [0.0, 0.5])
def test_interpreter_exit_while_streaming(delay: float) -> None:
    result = run_python(EXIT_SCRIPT.format(delay=delay), timeout=60, exits_with_threads=True)
    assert result.returncode == 0, result.stderr
    assert "leaving" in result.stdout
