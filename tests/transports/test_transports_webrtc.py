"""The WebRTC client over the simulated signalling rooms."""

from __future__ import annotations

import collections
import threading
import time
from collections.abc import Iterator

import pytest

import tesri.vantor as vantor
import vandra_sim
from support import wait_until

NEEDS_WEBRTC_DATA = "TesriGen2WebRtcClient needs a stream data interface from create_webrtc_stream_data()"


def room_state(room: str) -> dict:
    return next(state for state in vandra_sim.transports.webrtc_rooms() if state["room"] == room)


class Receiver:
    def __init__(self) -> None:
        self.interface = vantor.create_webrtc_stream_data()
        self.counts: collections.Counter[int] = collections.Counter()
        self.imu = 0
        self.lock = threading.Lock()
        self.interface.register_raw_message_callback(self._raw)
        self.interface.register_imu_callback(self._imu)

    def _raw(self, message: vantor.SharedMessage, index: int) -> None:
        with self.lock:
            self.counts[message.id] += 1

    def _imu(self, sample: object, label: str) -> None:
        with self.lock:
            self.imu += 1

    def total(self) -> int:
        with self.lock:
            return sum(self.counts.values())


def client_for(receiver: Receiver, room: str, password: str = "") -> vantor.TesriGen2WebRtcClient:
    client = vantor.TesriGen2WebRtcClient(receiver.interface)
    config = vantor.WebRtcConfig()
    config.room_id = room
    config.room_password = password
    client.set_server_config(config)
    return client


@pytest.fixture
def device_in_room() -> Iterator[object]:
    device = vandra_sim.transports.join_room("lab", "SIM2-RTC")
    yield device
    device.leave()


def test_config_defaults() -> None:
    config = vantor.WebRtcConfig()
    assert (config.signaling_port, config.listen_port) == (8443, 0)
    assert (config.verify_server_certificates, config.ca_root, config.enable_audio) == (True, "Public", True)
    texts = ["signaling_url", "signaling_host", "stun", "turn", "turn_username", "turn_password", "auth_token",
             "room_id", "room_password"]
    assert [getattr(config, name) for name in texts] == [""] * 9


def test_doc_strings() -> None:
    assert "StreamDataInterface for the WebRTC transport. Register callbacks on it, then pass it to " \
           "TesriGen2WebRtcClient." in vantor.create_webrtc_stream_data.__doc__
    assert "Register the callbacks on `stream_data` before calling start_server()." in \
        vantor.TesriGen2WebRtcClient.__init__.__doc__


@pytest.mark.parametrize("make", [lambda: None, lambda: vantor.StreamDataInterface(False)])
def test_client_needs_webrtc_stream_data(make) -> None:
    with pytest.raises(RuntimeError, match=f"^{NEEDS_WEBRTC_DATA.replace('(', '[(]').replace(')', '[)]')}$"):
        vantor.TesriGen2WebRtcClient(make())


def test_unconnected_client() -> None:
    client = vantor.TesriGen2WebRtcClient(vantor.create_webrtc_stream_data())
    assert not client.is_connected()
    with pytest.raises(TypeError):
        client.send_data([256])
    with pytest.raises(TypeError):
        client.push_audio([0.0], -1, 1)
    with pytest.raises(TypeError):
        client.push_audio([0.0], 48000, 256)
    assert client.send_data([]) is False
    samples, level = client.get_waveform()
    assert samples == [] and level == 0.0


def test_client_receives_the_device_streams(device_in_room) -> None:
    receiver = Receiver()
    client = client_for(receiver, "lab")
    client.start_server()
    try:
        assert wait_until(client.is_connected)
        assert wait_until(lambda: receiver.total() > 50 and receiver.imu > 0)
        assert receiver.interface.device_serial() == "SIM2-RTC"
        assert client.send_data([1, 2, 255]) is True
        client.push_audio([0.5, -0.5] * 8, 48000, 2)
        state = room_state("lab")
        assert (state["device_serial"], state["linked_clients"], state["last_data"]) == ("SIM2-RTC", 1, b"\x01\x02\xff")
        assert (state["audio_samples_received"], state["audio_sample_rate"], state["audio_channels"]) == (16, 48000, 2)
        samples, level = client.get_waveform()
        assert samples == pytest.approx([0.5, -0.5] * 8) and level == pytest.approx(0.5)
        client.set_mic_muted(True)
        client.push_audio([0.5] * 4, 48000, 1)
        assert client.get_waveform()[0][-4:] == [0.0] * 4
    finally:
        client.stop_server()
    assert not client.is_connected()
    settled = receiver.total()
    assert room_state("lab")["clients"] == 0
    assert receiver.total() == settled


def test_no_callback_runs_after_stop_server(device_in_room) -> None:
    # Slow callbacks let the session queue far ahead of them; stop_server()
    # drops what is queued.
    calls: list[int] = []

    def slow(message: vantor.SharedMessage, index: int) -> None:
        calls.append(index)
        time.sleep(0.005)

    interface = vantor.create_webrtc_stream_data()
    interface.register_raw_message_callback(slow)
    client = vantor.TesriGen2WebRtcClient(interface)
    config = vantor.WebRtcConfig()
    config.room_id = "lab"
    client.set_server_config(config)
    client.start_server()
    try:
        assert wait_until(lambda: len(calls) >= 20)
    finally:
        client.stop_server()
    settled = len(calls)
    time.sleep(0.3)
    assert len(calls) == settled
    interface.clear_callbacks()


def test_client_waits_for_its_device_and_its_password() -> None:
    receiver = Receiver()
    client = client_for(receiver, "later", password="pw")
    client.start_server()
    assert not client.is_connected()
    wrong = vandra_sim.transports.join_room("later", "SIM2-W", password="other")
    assert not client.is_connected()
    wrong.leave()
    device = vandra_sim.transports.join_room("later", "SIM2-L", password="pw")
    try:
        assert wait_until(client.is_connected)
        assert wait_until(lambda: receiver.total() > 0)
    finally:
        device.leave()
    assert not client.is_connected()
    client.stop_server()


def test_dropping_the_client_while_streaming(device_in_room) -> None:
    receiver = Receiver()
    client = client_for(receiver, "lab")
    client.start_server()
    assert wait_until(lambda: receiver.total() > 10)
    del client
    del receiver
    assert wait_until(lambda: room_state("lab")["clients"] == 0)


def test_device_streaming_with_a_webrtc_configuration() -> None:
    vandra_sim.gen2.reset()
    vandra_sim.gen2.add_device("SIM2-WRTC")
    device_client = vantor.DeviceClient()
    try:
        device = device_client.connect(vantor.DeviceTarget(serial="SIM2-WRTC"))
        config = vantor.WebRtcStreamingConfig()
        config.room = "bench-room"
        device.set_webrtc_streaming_config(config)
        receiver = Receiver()
        client = client_for(receiver, "bench-room")
        client.start_server()
        device.start_streaming()
        try:
            assert wait_until(lambda: client.is_connected() and receiver.imu > 0)
            assert receiver.interface.device_serial() == "SIM2-WRTC"
        finally:
            device.stop_streaming()
        assert wait_until(lambda: not client.is_connected())
        client.stop_server()
    finally:
        device_client.disconnect_all()
        vandra_sim.gen2.reset()
