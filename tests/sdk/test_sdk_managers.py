"""Recording, streaming and Wi-Fi managers and the streaming client."""

from __future__ import annotations

import textwrap
import threading
from typing import Any

import pytest

import tesri.sdk as sdk
from support import run_python


@pytest.mark.parametrize("name", ["RecordingManager", "StreamingManager", "WifiManager"])
def test_managers_have_no_constructor(name: str) -> None:
    with pytest.raises(TypeError, match=": No constructor defined!$"):
        getattr(sdk, name)()


def test_recording_state_machine(device: sdk.Device) -> None:
    recording = device.recording_manager
    assert recording.recording_state == sdk.RecordingState.NotStarted
    with pytest.raises(RuntimeError, match=r"^\(804\) "):
        recording.stop_recording()
    assert recording.start_recording() is None
    assert recording.recording_state == sdk.RecordingState.Recording
    with pytest.raises(RuntimeError, match=r"^\(803\) "):
        recording.start_recording()
    assert recording.stop_recording() is None
    assert recording.recording_state == sdk.RecordingState.Stopped


def test_recording_config_changes_only_when_assigned_back(device: sdk.Device, sim: Any) -> None:
    recording = device.recording_manager
    config = recording.recording_config
    assert config.profile_name == "profile8"
    config.profile_name = "profile15"
    assert recording.recording_config.profile_name == "profile8"
    config.time_sync_mode = sdk.TimeSyncMode.TicSyncClient
    recording.recording_config = config
    assert sim.last_call("set_recording_config") == ("profile15",)
    assert recording.recording_config.profile_name == "profile15"
    status = recording.tic_sync_status
    assert status.connection_quality == sdk.ConnectionQuality.Good
    assert status.synchronization_stability == sdk.SynchronizationStability.Stable


def test_recording_profiles_empty_list_or_type_error(device: sdk.Device, sim: Any) -> None:
    recording = device.recording_manager
    assert recording.recording_profiles == []
    sim.set_recording_profiles(["profile8"])
    with pytest.raises(TypeError, match="^Unable to convert function return value to a Python type!") as error:
        recording.recording_profiles
    assert "Unregistered type : tesri::sdk::SensorsProfile" in str(error.value.__cause__)
    assert sim.last_call("recording_profiles") == ()


def test_sensors_calibration_is_the_device_calibration(device: sdk.Device) -> None:
    assert device.recording_manager.sensors_calibration() == device.factory_calibration_json
    assert device.streaming_manager.sensors_calibration() == device.factory_calibration_json


def test_streaming_state_machine_and_config(device: sdk.Device) -> None:
    streaming = device.streaming_manager
    assert streaming.streaming_state == sdk.StreamingState.NotStarted
    with pytest.raises(RuntimeError, match=r"^\(815\) "):
        streaming.stop_streaming()
    streaming.start_streaming()
    with pytest.raises(RuntimeError, match=r"^\(7\) "):
        streaming.start_streaming()
    assert streaming.streaming_state == sdk.StreamingState.Streaming
    streaming.stop_streaming()
    assert streaming.streaming_state == sdk.StreamingState.Stopped
    config = streaming.streaming_config
    config.streaming_interface = sdk.StreamingInterface.Usb
    config.security_options.local_certs_root_path = "certs/dir"
    streaming.streaming_config = config
    again = streaming.streaming_config
    assert again.streaming_interface == sdk.StreamingInterface.Usb
    assert again.security_options.local_certs_root_path == "certs/dir"
    assert streaming.tic_sync_status.connection_quality is None


def test_streaming_client_of_the_manager_is_stable(device: sdk.Device) -> None:
    streaming = device.streaming_manager
    assert streaming.streaming_client is streaming.streaming_client
    assert not streaming.streaming_client.is_subscribed()


def test_wifi_scan_and_repr(device: sdk.Device) -> None:
    scan = device.wifi_manager.scan_wifi()
    assert [n.ssid for n in scan.networks] == ["lab", "guest", "corp"]
    assert repr(scan).splitlines() == [
        "Found 3 networks.",
        " - SSID: lab, auth: [WPA], signal: -40",
        " - SSID: guest, auth: [NONE], signal: -67",
        " - SSID: corp, auth: [EAP, WPA], signal: -72",
    ]


WA = sdk.WifiAuthentication


@pytest.mark.parametrize(
    ("networks", "lines"),
    [
        ([], ["Found 0 networks."]),
        ([("open", [], None)], ["Found 1 networks.", " - SSID: open"]),
        (
            [("lab", [int(WA.Wpa), int(WA.Eap)], -40)],
            ["Found 1 networks.", " - SSID: lab, auth: [WPA, EAP], signal: -40"],
        ),
    ],
)
def test_wifi_scan_repr_follows_the_networks(
    device: sdk.Device, sim: Any, networks: list[tuple[str, list[int], int | None]], lines: list[str]
) -> None:
    sim.set_visible_networks(networks)
    scan = device.wifi_manager.scan_wifi()
    assert repr(scan).splitlines() == lines
    assert [repr(n) for n in scan.networks] == [line[3:] for line in lines[1:]]


def test_wifi_connect_forget_and_hotspot(device: sdk.Device, sim: Any) -> None:
    wifi = device.wifi_manager
    auth = sdk.WifiAuthentication
    wifi.connect_wifi("corp", "secret", auth.Wpa, False, "me", False, False)
    assert sim.last_call("connect_wifi") == ("corp", True, 3, False, "me", False, False)
    status = wifi.wifi_status
    assert status.network.ssid == "corp"
    assert "corp" in [n.ssid for n in status.known_networks]
    with pytest.raises(RuntimeError, match=r"^\(11\) "):
        wifi.connect_wifi("elsewhere", "secret", auth.Wpa, False, "", False, False)
    with pytest.raises(RuntimeError, match=r"^\(12\) "):
        wifi.connect_wifi("lab", "", auth.Wpa, False, "", False, False)
    wifi.forget_wifi("corp")
    assert wifi.wifi_status.network.ssid == ""
    with pytest.raises(RuntimeError, match=r"^\(11\) "):
        wifi.forget_wifi("corp")
    wifi.set_device_hotspot_status(True, False)
    assert sim.last_call("set_device_hotspot_status") == (True, False)
    assert wifi.device_hotspot_status.enabled
    wifi.keep_wifi_on(True)
    assert sim.last_call("keep_wifi_on") == (True,)


def test_connect_wifi_with_six_arguments_is_refused(device: sdk.Device, sim: Any) -> None:
    wifi = device.wifi_manager
    sim.clear_calls()
    with pytest.raises(TypeError):
        wifi.connect_wifi("lab", "secret", sdk.WifiAuthentication.Wpa, False, "", False)
    assert sim.calls() == []


def test_subscription_config_reads_back_what_was_set(sim: Any) -> None:
    client = sdk.StreamingClient()
    config = client.subscription_config
    assert int(config.subscriber_data_type) == 1022
    config.subscriber_name = "tests"
    config.message_queue_size[sdk.StreamingDataType.Imu] = 3
    assert client.subscription_config.subscriber_name == "TesriSdk"
    client.subscription_config = config
    again = client.subscription_config
    assert again.subscriber_name == "tests"
    assert again.message_queue_size[sdk.StreamingDataType.Imu] == 3


def test_subscribe_and_unsubscribe(sim: Any, wait_until: Any) -> None:
    client = sdk.StreamingClient()
    assert not client.is_subscribed()
    client.subscribe()
    assert client.is_subscribed()
    client.unsubscribe()
    assert not client.is_subscribed()
    assert wait_until(lambda: sim.live_threads() == 0)


def test_handlers_run_while_unsubscribe_waits(sim: Any) -> None:
    entered = threading.Event()
    finished: list[bool] = []

    class Slow:
        def on_baro_received(self, sample: Any) -> None:
            if entered.is_set():
                return
            entered.set()
            # Runs Python code (needs the lock) while unsubscribe waits.
            deadline = threading.Event()
            deadline.wait(0.3)
            finished.append(True)

    client = sdk.StreamingClient()
    client.set_streaming_client_observer(Slow())
    client.subscribe()
    sim.emit_baro(1, 20.0, 1000.0)
    assert entered.wait(10)
    client.unsubscribe()
    assert finished == [True]


def test_handlers_unsubscribe_every_client_at_once() -> None:
    # The handlers of three clients run at the same time on their delivery
    # threads, and each unsubscribes all three clients.
    code = textwrap.dedent(
        """
        import threading, time
        import tesri.sdk as sdk
        import vandra_sim

        sim = vandra_sim.gen1
        for round_ in range(5):
            sim.reset()
            clients = [sdk.StreamingClient() for _ in range(3)]
            called = threading.Barrier(3, timeout=10)

            class StopAll:
                def on_baro_received(self, sample):
                    try:
                        called.wait()  # all three handlers are running now
                    except threading.BrokenBarrierError:
                        pass
                    for client in clients:
                        client.unsubscribe()

            for client in clients:
                client.set_streaming_client_observer(StopAll())
                client.subscribe()
            sim.emit_baro(1, 20.0, 1000.0)
            deadline = time.monotonic() + 20
            while any(c.is_subscribed() for c in clients) and time.monotonic() < deadline:
                time.sleep(0.01)
            while sim.live_threads() > 0 and time.monotonic() < deadline:
                time.sleep(0.01)
            print("round", round_, called.broken, sim.live_threads(), flush=True)
        """
    )
    result = run_python(code, timeout=120)
    assert result.returncode == 0, result.stderr[-2000:]
    rounds = [line.split()[2:] for line in result.stdout.splitlines() if line.startswith("round")]
    assert rounds == [["False", "0"]] * 5, result.stdout
