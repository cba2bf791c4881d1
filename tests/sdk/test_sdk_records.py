"""Value records of tesri.sdk: defaults, attribute rules, views and printers."""

from __future__ import annotations

import gc
import pathlib
import weakref

import pytest

import tesri.sdk as sdk
from support import assert_assignment_refused

SDT = sdk.StreamingDataType

DEFAULTS: list[tuple[str, str, object]] = [
    ("TicSyncStatus", "server_id", ""),
    ("TicSyncStatus", "session_id", ""),
    ("TicSyncStatus", "connection_quality", None),
    ("TicSyncStatus", "synchronization_stability", None),
    ("RecordingConfig", "profile_name", "profile8"),
    ("RecordingConfig", "time_sync_mode", sdk.TimeSyncMode.NotEnabled),
    ("RecordingConfig", "timecode_trigger", False),
    ("RecordingConfig", "rgb_isp_tuning_version", 1),
    ("StreamingSecurityOptions", "use_ephemeral_certs", False),
    ("StreamingSecurityOptions", "local_certs_root_path", ""),
    ("StreamingConfig", "topic_prefix", ""),
    ("StreamingConfig", "profile_name", "profile18"),
    ("StreamingConfig", "streaming_interface", sdk.StreamingInterface.WifiStation),
    ("StreamingConfig", "time_sync_mode", sdk.TimeSyncMode.NotEnabled),
    ("StreamingConfig", "timecode_trigger", False),
    ("StreamingConfig", "rgb_isp_tuning_version", 1),
    ("WifiHotspotStatus", "enabled", False),
    ("WifiHotspotStatus", "ssid", ""),
    ("WifiHotspotStatus", "passphrase", ""),
    ("WifiStatus", "enabled", False),
    ("WifiStatus", "reachability", None),
    ("WifiStatus", "known_networks", []),
    *[("DeviceInfo", name, "") for name in (
        "board", "bootloader", "brand", "device", "host", "id", "manufacturer", "model",
        "product", "serial", "type", "user")],
    ("DeviceInfo", "time", 0),
    ("DdsRpcEnabledStatus", "state", sdk.DdsRpcState.Off),
    ("DdsRpcEnabledStatus", "shared_session_id", None),
    ("DeviceStatus", "battery_level", 0),
    *[("DeviceStatus", name, False) for name in (
        "charger_connected", "charging", "wifi_enabled", "wifi_configured", "wifi_connected",
        "logged_in", "developer_mode", "adb_enabled", "thermal_mitigation_triggered",
        "is_recording_allowed")],
    *[("DeviceStatus", name, "") for name in (
        "wifi_ip_address", "wifi_device_name", "wifi_ssid", "default_recording_profile")],
    ("DeviceStatus", "skin_temp_celsius", 0.0),
    ("DeviceStatus", "device_mode", sdk.DeviceMode.Research),
    ("DeviceClientConfig", "ip_v4_address", ""),
    ("DeviceClientConfig", "device_serial", ""),
    ("DeviceClientConfig", "adb_path", None),
    ("DeviceClientConfig", "reconnection_attempts", 2),
    ("DeviceClientConfig", "enable_device_monitoring", False),
    ("StreamingSubscriptionConfig", "subscriber_name", "TesriSdk"),
    ("StreamingSubscriptionConfig", "subscriber_topic_prefix", ""),
]

ATTRIBUTES: dict[str, list[str]] = {
    "TicSyncStatus": ["server_id", "session_id", "connection_quality", "synchronization_stability"],
    "RecordingConfig": ["profile_name", "time_sync_mode", "timecode_trigger", "rgb_isp_tuning_version"],
    "StreamingSecurityOptions": ["use_ephemeral_certs", "local_certs_root_path"],
    "StreamingConfig": [
        "security_options", "topic_prefix", "profile_name", "streaming_interface", "time_sync_mode",
        "timecode_trigger", "rgb_isp_tuning_version"],
    "WifiHotspotStatus": ["enabled", "ssid", "passphrase"],
    "WifiStatus": ["enabled", "network", "reachability", "known_networks"],
    "WifiScanResult": ["networks", "device_mac_address", "__repr__"],
    "WifiNetwork": ["ssid", "auth", "signal", "__repr__"],
    "DeviceInfo": [
        "board", "bootloader", "brand", "device", "host", "id", "manufacturer", "model", "product",
        "serial", "time", "type", "user"],
    "DdsRpcEnabledStatus": ["state", "shared_session_id"],
    "DeviceStatus": [
        "battery_level", "charger_connected", "charging", "wifi_enabled", "wifi_configured",
        "wifi_connected", "wifi_ip_address", "wifi_device_name", "wifi_ssid", "logged_in",
        "developer_mode", "adb_enabled", "thermal_mitigation_triggered", "skin_temp_celsius",
        "default_recording_profile", "is_recording_allowed", "device_mode"],
    "DeviceClientConfig": [
        "ip_v4_address", "device_serial", "adb_path", "reconnection_attempts", "enable_device_monitoring"],
    "StreamingSubscriptionConfig": [
        "security_options", "subscriber_data_type", "message_queue_size", "subscriber_name",
        "subscriber_topic_prefix"],
}

CONSTRUCTIBLE = [name for name in ATTRIBUTES if name not in ("WifiScanResult", "WifiNetwork")]
READ_ONLY = ["DeviceInfo", "DdsRpcEnabledStatus", "DeviceStatus"]

# (class, attribute, value to write, value read back)
WRITES: list[tuple[str, str, object, object]] = [
    ("TicSyncStatus", "server_id", "srv-1", "srv-1"),
    ("TicSyncStatus", "connection_quality", sdk.ConnectionQuality.Good, sdk.ConnectionQuality.Good),
    ("TicSyncStatus", "synchronization_stability", sdk.SynchronizationStability.Stable,
     sdk.SynchronizationStability.Stable),
    ("RecordingConfig", "profile_name", "profile9 é", "profile9 é"),
    ("RecordingConfig", "time_sync_mode", sdk.TimeSyncMode.Ntp, sdk.TimeSyncMode.Ntp),
    ("RecordingConfig", "timecode_trigger", True, True),
    ("RecordingConfig", "rgb_isp_tuning_version", -2**31, -2**31),
    ("RecordingConfig", "rgb_isp_tuning_version", 2**31 - 1, 2**31 - 1),
    ("StreamingConfig", "streaming_interface", sdk.StreamingInterface.Usb, sdk.StreamingInterface.Usb),
    ("StreamingConfig", "topic_prefix", "lab/", "lab/"),
    ("WifiStatus", "reachability", sdk.ReachabilityStatus.Ok, sdk.ReachabilityStatus.Ok),
    ("DeviceClientConfig", "adb_path", "/opt/adb", "/opt/adb"),
    ("DeviceClientConfig", "reconnection_attempts", -1, -1),
    ("DeviceClientConfig", "enable_device_monitoring", True, True),
    ("StreamingSubscriptionConfig", "subscriber_data_type", SDT.Rgb | SDT.Imu, SDT.Rgb | SDT.Imu),
    ("StreamingSubscriptionConfig", "subscriber_name", "me", "me"),
    ("StreamingSecurityOptions", "local_certs_root_path", "certs/dir", "certs/dir"),
    ("StreamingSecurityOptions", "local_certs_root_path", "a//b/../c/", "a//b/../c/"),
    ("StreamingSecurityOptions", "local_certs_root_path", "certs/é", "certs/é"),
    # How a directory name whose bytes are not UTF-8 reads: it converts back unchanged.
    ("StreamingSecurityOptions", "local_certs_root_path", "certs/\udcff", "certs/\udcff"),
]

# (class, attribute, value that does not convert)
BAD_WRITES: list[tuple[str, str, object]] = [
    ("TicSyncStatus", "server_id", 5),
    ("TicSyncStatus", "connection_quality", 1),
    ("RecordingConfig", "profile_name", None),
    ("RecordingConfig", "time_sync_mode", 2),
    ("RecordingConfig", "time_sync_mode", sdk.StreamingInterface.Usb),
    ("RecordingConfig", "rgb_isp_tuning_version", 2**31),
    ("RecordingConfig", "rgb_isp_tuning_version", -2**31 - 1),
    ("RecordingConfig", "rgb_isp_tuning_version", 1.5),
    ("RecordingConfig", "rgb_isp_tuning_version", "1"),
    ("StreamingConfig", "streaming_interface", None),
    ("StreamingConfig", "security_options", None),
    ("StreamingConfig", "security_options", sdk.StreamingConfig()),
    ("WifiStatus", "network", None),
    ("WifiStatus", "known_networks", "abc"),
    ("WifiStatus", "known_networks", [1]),
    ("DeviceClientConfig", "adb_path", 3),
    ("StreamingSubscriptionConfig", "subscriber_data_type", 6),
    ("StreamingSubscriptionConfig", "message_queue_size", {}),
    ("StreamingSubscriptionConfig", "message_queue_size", {SDT.Rgb: 1}),
    ("StreamingSubscriptionConfig", "security_options", {}),
    ("StreamingSecurityOptions", "local_certs_root_path", pathlib.Path("certs/dir")),
    ("StreamingSecurityOptions", "local_certs_root_path", pathlib.PurePosixPath("certs")),
    ("StreamingSecurityOptions", "local_certs_root_path", b"certs/dir"),
    ("StreamingSecurityOptions", "local_certs_root_path", None),
    ("StreamingSecurityOptions", "local_certs_root_path", 1),
    ("StreamingSecurityOptions", "local_certs_root_path", "certs/\ud800"),
    ("StreamingSecurityOptions", "use_ephemeral_certs", "yes"),
]


def _network() -> sdk.WifiNetwork:
    """A stand-alone WifiNetwork: a copy of the one inside a WifiStatus."""
    status = sdk.WifiStatus()
    status.known_networks = [status.network]
    return status.known_networks[0]


@pytest.mark.parametrize(("class_name", "attribute", "expected"), DEFAULTS)
def test_default(class_name: str, attribute: str, expected: object) -> None:
    value = getattr(getattr(sdk, class_name)(), attribute)
    assert value == expected
    assert type(value) is type(expected)


def test_streaming_config_defaults_hold_default_records() -> None:
    config = sdk.StreamingConfig()
    assert config.security_options.use_ephemeral_certs is False
    assert config.security_options.local_certs_root_path == ""


def test_subscription_config_defaults() -> None:
    config = sdk.StreamingSubscriptionConfig()
    assert config.subscriber_data_type.value == 1022
    assert config.subscriber_data_type.name == "???"
    assert (config.subscriber_data_type | SDT.BatteryStatus).value == 33790
    assert isinstance(config.message_queue_size, sdk.MessageQueueSizeMap)
    assert len(config.message_queue_size) == 0
    assert config.security_options.use_ephemeral_certs is False


def test_wifi_status_default_network() -> None:
    network = sdk.WifiStatus().network
    assert isinstance(network, sdk.WifiNetwork)
    assert (network.ssid, network.auth, network.signal) == ("", [], None)


@pytest.mark.parametrize("class_name", list(ATTRIBUTES))
def test_class_members(class_name: str) -> None:
    cls = getattr(sdk, class_name)
    own = [name for name in vars(cls) if not name.startswith("_") or name == "__repr__"]
    assert own == ATTRIBUTES[class_name]
    assert cls.__module__ == "tesri.sdk"
    assert cls.__bases__ != () and cls.__bases__[0].__name__ == "pybind11_object"
    assert cls.__doc__ is None


@pytest.mark.parametrize("class_name", CONSTRUCTIBLE)
def test_constructor_takes_no_arguments(class_name: str) -> None:
    cls = getattr(sdk, class_name)
    with pytest.raises(TypeError):
        cls(1)
    record = cls()
    assert record is not cls() and record != cls()
    assert repr(record).startswith(f"<tesri.sdk.{class_name} object at ")


@pytest.mark.parametrize("class_name", ["WifiScanResult", "WifiNetwork"])
def test_scan_records_have_no_constructor(class_name: str) -> None:
    with pytest.raises(TypeError, match=f"^tesri.sdk.{class_name}: No constructor defined!$"):
        getattr(sdk, class_name)()


@pytest.mark.parametrize("class_name", READ_ONLY)
def test_read_only_records(class_name: str) -> None:
    record = getattr(sdk, class_name)()
    for attribute in ATTRIBUTES[class_name]:
        assert_assignment_refused(record, attribute, getattr(record, attribute), AttributeError)


def test_device_status_battery_level_is_read_only() -> None:
    status = sdk.DeviceStatus()
    with pytest.raises(AttributeError):
        status.battery_level = 5
    assert status.battery_level == 0


@pytest.mark.parametrize(("class_name", "attribute", "value", "expected"), WRITES)
def test_write_and_read_back(class_name: str, attribute: str, value: object, expected: object) -> None:
    record = getattr(sdk, class_name)()
    setattr(record, attribute, value)
    assert getattr(record, attribute) == expected


@pytest.mark.parametrize(("class_name", "attribute", "value"), BAD_WRITES)
def test_bad_write_raises_type_error_and_keeps_record(class_name: str, attribute: str, value: object) -> None:
    record = getattr(sdk, class_name)()
    before = getattr(record, attribute)
    before_value = before.value if hasattr(before, "value") else before
    with pytest.raises(TypeError):
        setattr(record, attribute, value)
    after = getattr(record, attribute)
    if isinstance(before, (sdk.StreamingSecurityOptions, sdk.WifiNetwork, sdk.MessageQueueSizeMap)):
        assert type(after) is type(before)
    else:
        assert (after.value if hasattr(after, "value") else after) == before_value


@pytest.mark.parametrize(
    ("class_name", "attribute", "value"),
    [
        ("TicSyncStatus", "connection_quality", sdk.ConnectionQuality.Bad),
        ("DeviceClientConfig", "adb_path", "/usr/bin/adb"),
        ("WifiStatus", "reachability", sdk.ReachabilityStatus.RouterUnreachable),
    ],
)
def test_optional_becomes_absent_again(class_name: str, attribute: str, value: object) -> None:
    record = getattr(sdk, class_name)()
    setattr(record, attribute, value)
    setattr(record, attribute, None)
    assert getattr(record, attribute) is None


def test_path_accepts_str_subclass_and_reads_plain_str() -> None:
    class Text(str):
        pass

    options = sdk.StreamingSecurityOptions()
    options.local_certs_root_path = Text("certs/dir")
    assert type(options.local_certs_root_path) is str
    assert options.local_certs_root_path == "certs/dir"


def test_enum_read_is_a_copy() -> None:
    config = sdk.RecordingConfig()
    mode = config.time_sync_mode
    config.time_sync_mode = sdk.TimeSyncMode.Ntp
    assert mode == sdk.TimeSyncMode.NotEnabled


@pytest.mark.parametrize("config_class", ["StreamingConfig", "StreamingSubscriptionConfig"])
def test_security_options_is_a_view(config_class: str) -> None:
    config = getattr(sdk, config_class)()
    options = config.security_options
    options.use_ephemeral_certs = True
    options.local_certs_root_path = "certs"
    assert config.security_options.use_ephemeral_certs is True
    assert config.security_options.local_certs_root_path == "certs"


@pytest.mark.parametrize("config_class", ["StreamingConfig", "StreamingSubscriptionConfig"])
def test_assigning_security_options_copies(config_class: str) -> None:
    config = getattr(sdk, config_class)()
    options = sdk.StreamingSecurityOptions()
    options.use_ephemeral_certs = True
    config.security_options = options
    options.use_ephemeral_certs = False
    assert config.security_options.use_ephemeral_certs is True


def test_view_keeps_its_record_alive() -> None:
    config = sdk.StreamingConfig()
    alive = weakref.ref(config)
    options = config.security_options
    del config
    gc.collect()
    assert alive() is not None
    options.use_ephemeral_certs = True
    assert alive().security_options.use_ephemeral_certs is True
    del options
    gc.collect()
    assert alive() is None


def test_wifi_status_network_is_a_view() -> None:
    status = sdk.WifiStatus()
    network = status.network
    network.ssid = "lab"
    network.auth = [sdk.WifiAuthentication.Wpa]
    network.signal = -40
    assert (status.network.ssid, status.network.auth, status.network.signal) == (
        "lab", [sdk.WifiAuthentication.Wpa], -40)


def test_assigning_network_copies() -> None:
    status = sdk.WifiStatus()
    network = _network()
    network.ssid = "lab"
    status.network = network
    network.ssid = "other"
    assert status.network.ssid == "lab"


def test_lists_are_copies() -> None:
    status = sdk.WifiStatus()
    networks = status.known_networks
    networks.append(_network())
    assert status.known_networks == []
    status.known_networks = [_network(), _network()]
    status.known_networks[0].ssid = "changed"
    assert [n.ssid for n in status.known_networks] == ["", ""]
    network = status.network
    network.auth.append(sdk.WifiAuthentication.Eap)
    assert status.network.auth == []


@pytest.mark.parametrize("sequence", [(sdk.WifiAuthentication.Wpa,), [sdk.WifiAuthentication.Wpa]])
def test_list_attribute_accepts_sequences(sequence: object) -> None:
    network = sdk.WifiStatus().network
    network.auth = sequence
    assert network.auth == [sdk.WifiAuthentication.Wpa]


@pytest.mark.parametrize("value", [-2**31, 2**31 - 1])
def test_signal_range(value: int) -> None:
    network = _network()
    network.signal = value
    assert network.signal == value


@pytest.mark.parametrize("value", [-2**31 - 1, 2**31, 1.0])
def test_signal_out_of_range(value: object) -> None:
    network = _network()
    with pytest.raises(TypeError):
        network.signal = value
    assert network.signal is None


def test_message_queue_size_is_a_view() -> None:
    config = sdk.StreamingSubscriptionConfig()
    sizes = config.message_queue_size
    sizes[SDT.Imu] = 100
    assert config.message_queue_size[SDT.Imu] == 100


def test_assigning_message_queue_size_copies() -> None:
    config = sdk.StreamingSubscriptionConfig()
    sizes = sdk.MessageQueueSizeMap()
    sizes[SDT.Rgb] = 3
    config.message_queue_size = sizes
    sizes[SDT.Rgb] = 4
    assert config.message_queue_size[SDT.Rgb] == 3


@pytest.mark.parametrize(
    ("ssid", "auth", "signal", "text"),
    [
        ("x", [], None, "SSID: x"),
        ("", [], None, "SSID: "),
        ("lab", [sdk.WifiAuthentication.Wpa], -40, "SSID: lab, auth: [WPA], signal: -40"),
        ("lab", [], 7, "SSID: lab, signal: 7"),
        ("a b", [getattr(sdk.WifiAuthentication, "None"), sdk.WifiAuthentication.Eap,
                 sdk.WifiAuthentication.Wpa, sdk.WifiAuthentication.Wep], None,
         "SSID: a b, auth: [NONE, EAP, WPA, WEP]"),
        ("n", [sdk.WifiAuthentication(7), sdk.WifiAuthentication(-3)], 0, "SSID: n, auth: [7, -3], signal: 0"),
    ],
)
def test_wifi_network_repr(ssid: str, auth: list, signal: int | None, text: str) -> None:
    network = _network()
    network.ssid = ssid
    network.auth = auth
    network.signal = signal
    assert repr(network) == text


@pytest.fixture
def scan_result() -> sdk.WifiScanResult:
    """A scan result as the library hands it out (from the simulated device)."""
    import vandra_sim

    vandra_sim.gen1.reset()
    try:
        yield sdk.DeviceClient().connect().wifi_manager.scan_wifi()
    finally:
        vandra_sim.gen1.reset()


def _named(ssid: str, auth: list, signal: int | None) -> sdk.WifiNetwork:
    network = _network()
    network.ssid, network.auth, network.signal = ssid, auth, signal
    return network


@pytest.mark.parametrize(
    ("networks", "text"),
    [
        ([], "Found 0 networks."),
        ([("lab", [sdk.WifiAuthentication.Wpa], -40)], "Found 1 networks.\n - SSID: lab, auth: [WPA], signal: -40"),
        (
            [("a", [], None), ("b", [sdk.WifiAuthentication.Eap], None), ("c", [], -1)],
            "Found 3 networks.\n - SSID: a\n - SSID: b, auth: [EAP]\n - SSID: c, signal: -1",
        ),
    ],
)
def test_wifi_scan_result_repr(scan_result: sdk.WifiScanResult, networks: list, text: str) -> None:
    scan_result.networks = [_named(*network) for network in networks]
    assert repr(scan_result) == text


def test_wifi_scan_result_fields_are_copies(scan_result: sdk.WifiScanResult) -> None:
    count = len(scan_result.networks)
    scan_result.networks.append(_network())
    scan_result.networks[0].ssid = "changed"
    assert len(scan_result.networks) == count
    assert "changed" not in [network.ssid for network in scan_result.networks]
    scan_result.device_mac_address = "02:00:00:00:00:00"
    assert scan_result.device_mac_address == "02:00:00:00:00:00"
