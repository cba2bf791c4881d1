"""DeviceClient and Device over the simulated first-generation device."""

from __future__ import annotations

import json
from typing import Any

import pytest

import tesri.sdk as sdk


def test_each_client_is_a_new_library_client(sim: Any) -> None:
    first, second = sdk.DeviceClient(), sdk.DeviceClient()
    assert first is not second
    first.connect()
    assert len(first.active_connections) == 1
    assert second.active_connections == []


def test_connect_gives_the_default_device_and_the_same_object_back(client: sdk.DeviceClient, sim: Any) -> None:
    assert client.active_connections == []
    device = client.connect()
    assert isinstance(device, sdk.Device)
    assert device.info.serial == sim.DEFAULT_SERIAL
    assert client.active_connections[0] is device
    assert client.connect() is device
    assert client.is_connected(device)


def test_two_clients_share_the_device_object(sim: Any) -> None:
    first, second = sdk.DeviceClient(), sdk.DeviceClient()
    assert first.connect() is second.connect()


@pytest.mark.parametrize("field", ["ip_v4_address", "device_serial"])
def test_connect_by_address_or_serial(client: sdk.DeviceClient, sim: Any, field: str) -> None:
    sim.add_device("SERIAL2", ip="10.0.0.2")
    config = sdk.DeviceClientConfig()
    setattr(config, field, "10.0.0.2" if field == "ip_v4_address" else "SERIAL2")
    client.set_client_config(config)
    assert client.connect().info.serial == "SERIAL2"


@pytest.mark.parametrize(
    ("field", "value", "prefix"),
    [("ip_v4_address", "10.9.9.9", "(6) "), ("device_serial", "NOPE", "(-1) ")],
)
def test_connect_to_an_unknown_target_fails(
    client: sdk.DeviceClient, field: str, value: str, prefix: str
) -> None:
    config = sdk.DeviceClientConfig()
    setattr(config, field, value)
    client.set_client_config(config)
    with pytest.raises(RuntimeError) as error:
        client.connect()
    assert str(error.value).startswith(prefix)
    assert client.active_connections == []


@pytest.mark.parametrize(
    ("code", "message", "text"),
    [(-2, "", "(-2) "), (0, "", "(0) "), (806, "could not list", "(806) could not list"), (-7, "é ü", "(-7) é ü")],
)
def test_error_results_raise_runtime_error(client: sdk.DeviceClient, sim: Any, code: int, message: str, text: str) -> None:
    sim.inject_error("connect", code, message, 1)
    with pytest.raises(RuntimeError) as error:
        client.connect()
    assert str(error.value) == text
    assert isinstance(client.connect(), sdk.Device)


@pytest.mark.parametrize(
    ("operation", "read"),
    [
        ("info", lambda d: d.info),
        ("status", lambda d: d.status),
        ("factory_calibration_json", lambda d: d.factory_calibration_json),
        ("dds_rpc_enabled_status", lambda d: d.dds_rpc_enabled_status),
        ("recording_manager", lambda d: d.recording_manager),
        ("streaming_manager", lambda d: d.streaming_manager),
        ("wifi_manager", lambda d: d.wifi_manager),
        ("set_dds_rpc_enabled", lambda d: d.set_dds_rpc_enabled(True, sdk.StreamingInterface.Usb)),
    ],
)
def test_device_operations_report_injected_errors(device: sdk.Device, sim: Any, operation: str, read: Any) -> None:
    sim.inject_error(operation, 19, "not allowed")
    with pytest.raises(RuntimeError, match=r"^\(19\) not allowed$"):
        read(device)


def test_info_and_status_are_fresh_copies(device: sdk.Device, sim: Any) -> None:
    info = device.info
    assert info is not device.info
    assert (info.serial, info.model) == (sim.DEFAULT_SERIAL, "Gen1")
    assert len([call for call in sim.calls() if call[1] == "info"]) == 2
    status = device.status
    assert 0 < status.battery_level <= 100
    assert status.device_mode == sdk.DeviceMode.Research
    with pytest.raises(AttributeError):
        status.battery_level = 5


def test_factory_calibration_is_json_of_the_device(device: sdk.Device, sim: Any) -> None:
    calibration = json.loads(device.factory_calibration_json)
    assert calibration["Serial"] == sim.DEFAULT_SERIAL
    assert len(calibration["CameraCalibrations"]) == 5


def test_dds_rpc_state_follows_set_dds_rpc_enabled(device: sdk.Device, sim: Any) -> None:
    assert device.dds_rpc_enabled_status.state == sdk.DdsRpcState.Off
    with pytest.raises(RuntimeError, match=r"^\(951\) "):
        device.dds_rpc_new_session_id()
    assert device.set_dds_rpc_enabled(True, sdk.StreamingInterface.Usb) is None
    assert sim.last_call("set_dds_rpc_enabled") == (True, 1)
    status = device.dds_rpc_enabled_status
    assert status.state == sdk.DdsRpcState.On
    session = device.dds_rpc_new_session_id()
    assert session != status.shared_session_id
    assert device.dds_rpc_enabled_status.shared_session_id == session
    device.set_dds_rpc_enabled(False, sdk.StreamingInterface.WifiSoftAp)
    assert sim.last_call("set_dds_rpc_enabled") == (False, 3)
    assert device.dds_rpc_enabled_status.shared_session_id is None


def test_managers_are_the_same_objects_while_held(device: sdk.Device) -> None:
    assert device.recording_manager is device.recording_manager
    assert device.streaming_manager is device.streaming_manager
    assert device.wifi_manager is device.wifi_manager


@pytest.mark.parametrize(
    "call",
    [
        lambda c, d: c.is_connected(sdk.DeviceClientConfig()),
        lambda c, d: c.disconnect(d, d),
        lambda c, d: c.set_client_config(d),
        lambda c, d: d.set_dds_rpc_enabled(True),
        lambda c, d: d.set_dds_rpc_enabled(enabled=True, interface=sdk.StreamingInterface.Usb),
        lambda c, d: d.set_dds_rpc_enabled(True, 1),
    ],
)
def test_bad_arguments_raise_type_error_without_a_library_call(
    client: sdk.DeviceClient, device: sdk.Device, sim: Any, call: Any
) -> None:
    sim.clear_calls()
    with pytest.raises(TypeError):
        call(client, device)
    assert sim.calls() == []


@pytest.mark.parametrize(
    ("member", "result"),
    [
        (sdk.DeviceClient.connect, "object"),
        (sdk.DeviceClient.usb_devices.fget, "object"),
        (sdk.Device.info.fget, "object"),
        (sdk.Device.set_dds_rpc_enabled, "None"),
        (sdk.RecordingManager.recording_profiles.fget, "object"),
        (sdk.WifiManager.connect_wifi, "None"),
        (sdk.DeviceClient.is_connected, "bool"),
        (sdk.DeviceClient.active_connections.fget, "list[tesri.sdk.Device]"),
    ],
)
def test_wrapped_results_show_as_object_or_none(member: Any, result: str) -> None:
    assert member.__doc__.splitlines()[0].endswith(f") -> {result}")


def test_device_has_no_constructor() -> None:
    with pytest.raises(TypeError, match="tesri.sdk.Device: No constructor defined!$"):
        sdk.Device()


def test_usb_devices_and_authenticate(client: sdk.DeviceClient, sim: Any) -> None:
    sim.add_device("NET1", ip="10.0.0.3", usb=False)
    sim.add_device("USB2")
    assert client.usb_devices == [(sim.DEFAULT_SERIAL, "Gen1"), ("USB2", "Gen1")]
    assert isinstance(client.authenticate(), str)
    sim.inject_error("usb_devices", 4, "bad")
    with pytest.raises(RuntimeError, match=r"^\(4\) bad$"):
        client.usb_devices


def test_disconnect_and_a_removed_device(client: sdk.DeviceClient, sim: Any) -> None:
    device = client.connect()
    client.disconnect(device)
    assert not client.is_connected(device)
    assert client.active_connections == []
    client.connect()
    sim.remove_device(sim.DEFAULT_SERIAL)
    assert client.active_connections == []
    with pytest.raises(RuntimeError, match=r"^\(-2\) "):
        device.status


def test_set_client_config_reaches_the_library(client: sdk.DeviceClient, sim: Any) -> None:
    config = sdk.DeviceClientConfig()
    config.device_serial = sim.DEFAULT_SERIAL
    config.adb_path = "/opt/adb"
    client.set_client_config(config)
    assert sim.last_call("set_client_config") == ("", sim.DEFAULT_SERIAL, "/opt/adb")


def test_log_level_and_adb_path_reach_the_library(sim: Any) -> None:
    sdk.set_log_level(sdk.Level.Debug)
    assert sim.log_level() == 4
    sdk.set_log_level(sdk.Level.Info)
    assert isinstance(sim.default_adb_path(), str)
