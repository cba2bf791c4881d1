"""Fixtures of the first-generation device tests: a reset simulator, a
connected default device and observers that record what they receive."""

from __future__ import annotations

import threading
from collections.abc import Callable, Iterator
from typing import Any

import pytest

import tesri.sdk as sdk
import vandra_sim
from support import WAIT_SECONDS, wait_until


class Recorder:
    """An observer that keeps the arguments of every handler call."""

    HANDLERS = (
        "on_streaming_client_failure",
        "on_image_received",
        "on_audio_received",
        "on_imu_received",
        "on_magneto_received",
        "on_baro_received",
    )

    def __init__(self) -> None:
        self.events: dict[str, list[tuple[Any, ...]]] = {name: [] for name in self.HANDLERS}
        self.threads: set[int] = set()

    def _keep(self, name: str, *args: Any) -> None:
        self.threads.add(threading.get_ident())
        self.events[name].append(args)

    def on_streaming_client_failure(self, code: sdk.ErrorCode, message: str) -> None:
        self._keep("on_streaming_client_failure", code, message)

    def on_image_received(self, image: Any, record: Any) -> None:
        self._keep("on_image_received", image, record)

    def on_audio_received(self, audio: Any, record: Any) -> None:
        self._keep("on_audio_received", audio, record)

    def on_imu_received(self, samples: list[Any], index: int) -> None:
        self._keep("on_imu_received", samples, index)

    def on_magneto_received(self, sample: Any) -> None:
        self._keep("on_magneto_received", sample)

    def on_baro_received(self, sample: Any) -> None:
        self._keep("on_baro_received", sample)

    def wait_for(self, name: str, count: int = 1, timeout: float = WAIT_SECONDS) -> list[tuple[Any, ...]]:
        assert wait_until(lambda: len(self.events[name]) >= count, timeout), (
            f"{name}: {len(self.events[name])} of {count} events"
        )
        return self.events[name]


@pytest.fixture
def sim() -> Iterator[Any]:
    """The first-generation simulator, reset before and after the test."""
    vandra_sim.gen1.reset()
    yield vandra_sim.gen1
    vandra_sim.gen1.reset()


@pytest.fixture
def client(sim: Any) -> sdk.DeviceClient:
    return sdk.DeviceClient()


@pytest.fixture
def device(client: sdk.DeviceClient) -> sdk.Device:
    return client.connect()


@pytest.fixture
def streamed(device: sdk.Device) -> Callable[[Recorder, str, int], list[tuple[Any, ...]]]:
    """Streams the default device until a recorder has `count` calls of the
    handler `name`, and returns them; streaming stops before it returns."""

    def wait(recorder: Recorder, name: str, count: int) -> list[tuple[Any, ...]]:
        device.streaming_manager.start_streaming()
        try:
            return recorder.wait_for(name, count)
        finally:
            device.streaming_manager.stop_streaming()

    return wait


@pytest.fixture
def subscribe(sim: Any) -> Iterator[Callable[..., sdk.StreamingClient]]:
    """Subscribes a new streaming client of the default device to an observer;
    every client is unsubscribed at the end of the test."""
    clients: list[sdk.StreamingClient] = []

    def make(observer: object, config: sdk.StreamingSubscriptionConfig | None = None) -> sdk.StreamingClient:
        streaming_client = sdk.StreamingClient()
        if config is not None:
            streaming_client.subscription_config = config
        streaming_client.set_streaming_client_observer(observer)
        streaming_client.subscribe()
        clients.append(streaming_client)
        return streaming_client

    yield make
    for streaming_client in clients:
        streaming_client.unsubscribe()


@pytest.fixture(name="wait_until")
def wait_until_fixture() -> Callable[..., bool]:
    return wait_until


@pytest.fixture(name="Recorder")
def recorder_fixture() -> type[Recorder]:
    return Recorder
