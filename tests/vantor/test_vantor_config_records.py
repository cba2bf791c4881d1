"""Configuration records and enums: defaults, views, copies and refusals."""

from __future__ import annotations

import gc

import pytest

import tesri.sdk
from tesri import vantor

from support import assert_assignment_refused

DEFAULT_URL = vantor.HttpStreamerConfig().endpoint.url

DEFAULTS = [
    (vantor.DeviceClientConfig, "adb_path", None),
    (vantor.DeviceClientConfig, "reconnection_attempts", 2),
    (vantor.DeviceClientConfig, "enable_device_monitoring", False),
    (vantor.TimeDomainMappingConfig, "mode", vantor.TimeDomainMappingMode.BROADCASTER),
    (vantor.TimeDomainMappingConfig, "channel_number", 0),
    (vantor.TimeDomainMappingConfig, "broadcaster_id", 0),
    (vantor.TimeDomainMappingConfig, "rate_hz", 2.0),
    (vantor.TimeDomainMappingConfig, "cross_device_camera_sync", False),
    (vantor.TimeDomainMappingConfig, "cross_device_camera_sync_offset_us", 0),
    (vantor.SslAuthentication, "certificate", ""),
    (vantor.SslAuthentication, "private_key", ""),
    (vantor.SslAuthentication, "key_password", ""),
    (vantor.Endpoint, "verify_server_certificates", False),
    (vantor.Endpoint, "auth", None),
    (vantor.HttpStreamingConfig, "profile_name", ""),
    (vantor.HttpStreamingConfig, "profile_json", ""),
    (vantor.HttpStreamingConfig, "streaming_cert_name", ""),
    (vantor.HttpStreamingConfig, "streaming_interface", vantor.StreamingInterface.USB_NCM),
    (vantor.HttpStreamingConfig, "batch_period_ms", 0),
    (vantor.HttpStreamingConfig, "keep_streaming_on_disconnection", False),
    (vantor.HttpStreamingConfig, "time_domain_mapping_config", None),
    (vantor.WebRtcStunServer, "url", ""),
    (vantor.WebRtcTurnServer, "username", ""),
    (vantor.WebRtcStreamingConfig, "streaming_interface", vantor.StreamingInterface.WIFI_STA),
    (vantor.WebRtcStreamingConfig, "room", "default"),
    (vantor.WebRtcStreamingConfig, "signaling_url", ""),
    (vantor.WebRtcStreamingConfig, "pcie_batch_period_ms", 10),
    (vantor.WebRtcStreamingConfig, "stun_servers", []),
    (vantor.WebRtcStreamingConfig, "turn_servers", []),
    (vantor.WebRtcStreamingConfig, "time_domain_mapping_config", None),
    (vantor.StreamingCertsPem, "cert_name", ""),
    (vantor.StreamingCertsPem, "root_ca_cert", ""),
    (vantor.RecordingConfig, "recording_type", vantor.RecordingType.RECORDING_TYPE_PROTOTYPE),
    (vantor.RecordingConfig, "recording_name", ""),
    (vantor.RecordingConfig, "time_domain_mapping_config", None),
    (vantor.RecordingInfo, "size", 0),
    (vantor.RecordingInfo, "name", ""),
    (vantor.RecordingState, "is_recording", False),
    (vantor.RecordingState, "recording_name", None),
    (vantor.RecordingState, "start_time_ms", None),
    (vantor.RecordingState, "profile_name", None),
    (vantor.StreamingInfo, "is_streaming", False),
    (vantor.StreamingInfo, "streaming_interface", None),
    (vantor.RecordingProfile, "type", vantor.ProfileType.UNDEFINED),
    (vantor.DataFlowProfileList, "hash", ""),
    (vantor.DataFlowProfileList, "profiles", []),
    (vantor.DeviceTarget, "ip", ""),
    (vantor.DeviceTarget, "serial", ""),
]


@pytest.mark.parametrize("cls, name, expected", DEFAULTS, ids=lambda v: getattr(v, "__name__", str(v)))
def test_defaults(cls: type, name: str, expected: object) -> None:
    assert getattr(cls(), name) == expected


def test_default_streaming_url_and_verification() -> None:
    assert DEFAULT_URL == "https://tesri-streaming.local:6768"
    assert vantor.Endpoint().url == DEFAULT_URL
    assert vantor.HttpStreamerConfig().endpoint.verify_server_certificates is True
    assert vantor.HttpStreamingConfig().advanced_config.endpoint.verify_server_certificates is False
    assert vantor.HttpStreamingConfig().advanced_config.endpoint.url == DEFAULT_URL


@pytest.mark.parametrize("cls, args", [(vantor.Endpoint, ("x",)), (vantor.HttpStreamingConfig, (1,)),
                                       (vantor.DeviceClientConfig, (1,))])
def test_constructors_take_no_arguments(cls: type, args: tuple) -> None:
    with pytest.raises(TypeError):
        cls(*args)


def test_session_state_nests_defaults() -> None:
    state = vantor.DeviceSessionState()
    assert state.recording.is_recording is False
    assert state.streaming.is_streaming is False


def test_security_options_raise_type_error_both_ways() -> None:
    config = vantor.HttpStreamingConfig()
    with pytest.raises(TypeError):
        config.security_options
    for value in (vantor.StreamingSecurityOptions(), tesri.sdk.StreamingSecurityOptions(), None, 1):
        with pytest.raises(TypeError):
            config.security_options = value
    assert vantor.StreamingSecurityOptions is tesri.sdk.StreamingSecurityOptions


def test_recording_type_is_read_only() -> None:
    config = vantor.RecordingConfig()
    with pytest.raises(AttributeError):
        config.recording_type = vantor.RecordingType.RECORDING_TYPE_REAL
    assert config.recording_type == vantor.RecordingType.RECORDING_TYPE_PROTOTYPE


@pytest.mark.parametrize("cls, name, value", [
    (vantor.TimeDomainMappingConfig, "channel_number", -1),
    (vantor.TimeDomainMappingConfig, "channel_number", 2**32),
    (vantor.DeviceClientConfig, "reconnection_attempts", 2**31),
    (vantor.DeviceClientConfig, "reconnection_attempts", "2"),
    (vantor.HttpStreamingConfig, "streaming_interface", 2),
    (vantor.TimeDomainMappingConfig, "mode", 0),
    (vantor.RecordingProfile, "type", vantor.FileConflictAction.KEEP_BOTH),
    (vantor.RecordingInfo, "size", -1),
    (vantor.Endpoint, "url", 5),
])
def test_bad_values_are_refused(cls: type, name: str, value: object) -> None:
    assert_assignment_refused(cls(), name, value, TypeError)


def test_float_field_stores_nearest_single_precision() -> None:
    config = vantor.TimeDomainMappingConfig()
    config.rate_hz = 0.1
    assert config.rate_hz != 0.1 and abs(config.rate_hz - 0.1) < 1e-7


@pytest.mark.parametrize("enum, members", [
    (vantor.ConnectionState, [("CONNECTED", 0), ("DISCONNECTED", 1)]),
    (vantor.TimeDomainMappingMode, [("BROADCASTER", 0), ("RECEIVER", 1)]),
    (vantor.StreamingInterface, [("WIFI_STA", 0), ("USB_RNDIS", 1), ("USB_NCM", 2), ("WIFI_SAP", 3),
                                 ("WIFI_PROXY", 4), ("WIFI_ANY", 5)]),
    (vantor.ProfileType, [("UNDEFINED", 0), ("RECORDING", 1), ("STREAMING", 2)]),
    (vantor.RecordingType, [("RECORDING_TYPE_REAL", 0), ("RECORDING_TYPE_TEST", 1), ("RECORDING_TYPE_PROTOTYPE", 2)]),
    (vantor.FileConflictAction, [("UNDEFINED", 0), ("KEEP_BOTH", 1), ("REPLACE", 2), ("STOP", 3)]),
])
def test_enum_members(enum: type, members: list[tuple[str, int]]) -> None:
    assert [(name, int(member)) for name, member in enum.__members__.items()] == members
    assert not hasattr(vantor, members[0][0])


@pytest.mark.parametrize("member, integer, equal", [
    (vantor.StreamingInterface.USB_NCM, 2, True),
    (vantor.RecordingType.RECORDING_TYPE_TEST, 1, True),
    (vantor.ProfileType.RECORDING, 1, False),
    (vantor.ConnectionState.DISCONNECTED, 1, False),
    (vantor.FileConflictAction.STOP, 3, False),
])
def test_plain_and_scoped_enums_compare_with_integers(member: object, integer: int, equal: bool) -> None:
    assert (member == integer) is equal


def test_record_attribute_is_a_view() -> None:
    config = vantor.HttpStreamingConfig()
    config.advanced_config.endpoint.url = "https://127.0.0.1:9999"
    assert config.advanced_config.endpoint.url == "https://127.0.0.1:9999"
    endpoint = config.advanced_config.endpoint
    del config
    assert endpoint.url == "https://127.0.0.1:9999"  # the view keeps its owner alive


def test_assigning_a_record_copies_it() -> None:
    config = vantor.HttpStreamerConfig()
    endpoint = vantor.Endpoint()
    endpoint.url = "https://a"
    config.endpoint = endpoint
    endpoint.url = "https://b"
    assert config.endpoint.url == "https://a"
    assert config.endpoint.verify_server_certificates is False


def test_optional_record_view_and_clear() -> None:
    config = vantor.HttpStreamingConfig()
    mapping = vantor.TimeDomainMappingConfig()
    mapping.channel_number = 4
    config.time_domain_mapping_config = mapping
    mapping.channel_number = 5
    view = config.time_domain_mapping_config
    assert view.channel_number == 4
    view.rate_hz = 8.0
    assert config.time_domain_mapping_config.rate_hz == 8.0
    config.time_domain_mapping_config = None
    assert config.time_domain_mapping_config is None


def make_auth(certificate: str) -> vantor.SslAuthentication:
    auth = vantor.SslAuthentication()
    auth.certificate = certificate
    return auth


def owner_with_auth(kind: str) -> tuple[object, object]:
    """An owner and a view of the authentication stored inside it."""
    if kind == "endpoint":
        owner = vantor.Endpoint()
        owner.auth = make_auth("kept" * 40)
        return owner, owner.auth
    if kind == "streamer":
        owner = vantor.HttpStreamerConfig()
        owner.endpoint.auth = make_auth("kept" * 40)
        return owner, owner.endpoint.auth
    owner = vantor.HttpStreamingConfig()
    owner.advanced_config.endpoint.auth = make_auth("kept" * 40)
    return owner, owner.advanced_config.endpoint.auth


@pytest.mark.parametrize("kind, empty_it", [
    ("endpoint", lambda owner: setattr(owner, "auth", None)),
    ("streamer", lambda owner: setattr(owner, "endpoint", vantor.Endpoint())),
    ("streaming", lambda owner: setattr(owner, "advanced_config", vantor.HttpStreamerConfig())),
])
def test_view_of_an_emptied_optional_stays_valid(kind: str, empty_it) -> None:
    owner, view = owner_with_auth(kind)
    empty_it(owner)
    assert view.certificate == "kept" * 40  # the view now holds the record itself
    view.certificate = "changed" * 40
    for _ in range(20):
        owner_with_auth(kind)
    del owner
    gc.collect()
    assert view.certificate == "changed" * 40


def test_assigning_a_value_keeps_the_view_on_the_owner() -> None:
    endpoint = vantor.Endpoint()
    endpoint.auth = make_auth("a")
    view = endpoint.auth
    endpoint.auth = make_auth("b")
    assert view.certificate == "b"
    view.key_password = "pw"
    assert endpoint.auth.key_password == "pw"


def test_endpoint_auth_optional() -> None:
    endpoint = vantor.Endpoint()
    auth = vantor.SslAuthentication()
    auth.certificate = "cert"
    endpoint.auth = auth
    endpoint.auth.key_password = "pw"
    assert (endpoint.auth.certificate, endpoint.auth.key_password) == ("cert", "pw")
    endpoint.auth = None
    assert endpoint.auth is None


def test_list_attributes_are_copies_with_element_views() -> None:
    config = vantor.WebRtcStreamingConfig()
    listed = config.stun_servers
    listed.append(vantor.WebRtcStunServer("stun:a"))
    assert config.stun_servers == []
    config.stun_servers = [vantor.WebRtcStunServer("stun:a"), vantor.WebRtcStunServer(url="stun:b")]
    config.stun_servers[1].url = "stun:c"
    assert [server.url for server in config.stun_servers] == ["stun:a", "stun:c"]


def test_profiles_list_is_a_copy() -> None:
    profiles = vantor.DataFlowProfileList()
    profile = vantor.RecordingProfile()
    profile.name = "p"
    profiles.profiles = [profile]
    profiles.profiles[0].type = vantor.ProfileType.STREAMING
    profiles.profiles.clear()
    assert [(p.name, p.type) for p in profiles.profiles] == [("p", vantor.ProfileType.STREAMING)]


def make_profile(name: str) -> vantor.RecordingProfile:
    profile = vantor.RecordingProfile()
    profile.name = name
    return profile


@pytest.mark.parametrize("cls, name, make, field", [
    (vantor.WebRtcStreamingConfig, "stun_servers", vantor.WebRtcStunServer, "url"),
    (vantor.WebRtcStreamingConfig, "turn_servers", vantor.WebRtcTurnServer, "url"),
    (vantor.DataFlowProfileList, "profiles", make_profile, "name"),
])
def test_element_view_stays_valid_after_list_is_replaced(cls: type, name: str, make, field: str) -> None:
    owner = cls()
    kept = "second" * 40  # long enough to live on the heap
    setattr(owner, name, [make("first" * 40), make(kept)])
    view = getattr(owner, name)[1]
    for round_ in range(50):
        setattr(owner, name, [make("z" * (300 + round_))] * 3)
    assert getattr(view, field) == kept
    setattr(view, field, "y" * 500)  # reaches the replaced element only
    assert [getattr(item, field) for item in getattr(owner, name)] == ["z" * 349] * 3


def test_webrtc_server_constructors() -> None:
    turn = vantor.WebRtcTurnServer("turn:x", credential="secret")
    assert (turn.url, turn.username, turn.credential) == ("turn:x", "", "secret")
    with pytest.raises(TypeError):
        vantor.WebRtcStunServer(url=1)
    with pytest.raises(TypeError):
        vantor.WebRtcTurnServer(username="u")


@pytest.mark.parametrize("ip, serial, empty", [("", "", True), ("1.2.3.4", "", False), ("", "S", False),
                                                ("1.2.3.4", "S", False)])
def test_device_target_empty(ip: str, serial: str, empty: bool) -> None:
    assert vantor.DeviceTarget(ip, serial).empty() is empty
    assert vantor.DeviceTarget(ip=ip, serial=serial).empty() is empty


def test_optional_text_and_integer_attributes() -> None:
    state = vantor.RecordingState()
    state.recording_name = "r"
    state.start_time_ms = 2**64 - 1
    assert (state.recording_name, state.start_time_ms) == ("r", 2**64 - 1)
    state.recording_name = None
    assert state.recording_name is None
    with pytest.raises(TypeError):
        state.start_time_ms = -1
