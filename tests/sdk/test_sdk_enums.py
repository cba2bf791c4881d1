"""Enums, the log-level setter and the Error record of tesri.sdk."""

from __future__ import annotations

import pickle

import pytest

import tesri.sdk as sdk

ENUMS: dict[str, list[tuple[str, int]]] = {
    "Level": [("Disabled", 0), ("Error", 1), ("Warning", 2), ("Info", 3), ("Debug", 4), ("Trace", 5)],
    "CameraId": [("Slam1", 0), ("Slam2", 1), ("Rgb", 2), ("EyeTrack", 3), ("Invalid", 4)],
    "TimeSyncMode": [("NotEnabled", 0), ("Timecode", 1), ("Ntp", 2), ("TicSyncClient", 3), ("TicSyncServer", 4)],
    "ConnectionQuality": [("Unknown", 0), ("Good", 1), ("Medium", 2), ("Bad", 3)],
    "SynchronizationStability": [("WarmingUp", 0), ("Stable", 1)],
    "RecordingState": [("Unknown", 0), ("NotStarted", 1), ("Started", 2), ("Recording", 3), ("Stopped", 4)],
    "StreamingState": [("Unknown", 0), ("NotStarted", 1), ("Started", 2), ("Streaming", 3), ("Stopped", 4)],
    "StreamingInterface": [("WifiStation", 0), ("Usb", 1), ("WifiSoftAp", 3)],
    "WifiAuthentication": [("None", 1), ("Eap", 2), ("Wpa", 3), ("Wep", 4)],
    "ReachabilityStatus": [
        ("Ok", 0),
        ("VonnikServerUnreachable", 1),
        ("InternetUnreachable", 2),
        ("RouterUnreachable", 3),
    ],
    "DeviceMode": [("Research", 0), ("Partner", 1), ("Prototype", 2)],
    "DdsRpcState": [("Off", 0), ("On", 1)],
    "ErrorCode": [
        ("ConnectionLost", -2), ("Adb", -1), ("UnknownError", 0), ("BadRequest", 1),
        ("UnsupportedMethod", 2), ("BatteryTooLow", 3), ("BadArgument", 4),
        ("AuthenticationFailure", 5), ("TimedOut", 6), ("AlreadyInProgress", 7),
        ("InternalError", 9), ("WifiNoNetwork", 11), ("WifiInvalidAuth", 12),
        ("BadAccessToken", 13), ("DeviceWifiError", 14), ("DeviceBleError", 15),
        ("WifiNoInternet", 16), ("WifiAuthTimeout", 17), ("WifiIpConfigFail", 18),
        ("OperationNotAllowed", 19), ("FailedToStartRecording", 801),
        ("FailedToStopRecording", 802), ("RecordingInProgress", 803),
        ("NoRecordingInProgress", 804), ("InvalidRecordingProfile", 805),
        ("FailedToListRecordings", 806), ("FwUpdateInProgress", 807), ("PrivacySwitchOn", 808),
        ("RecordingNotFound", 809), ("GpsRfcalInvalid", 810), ("InvalidDeviceCalibration", 811),
        ("LowBatteryLevel", 812), ("LowDiskSpace", 813), ("FailedToStartStreaming", 814),
        ("FailedToStopStreaming", 815), ("UploadAlreadyStarted", 901),
        ("UploadEmptyRecording", 902), ("UploadEmptyMetadata", 903),
        ("UploadInvalidMetadata", 904), ("UploadVioProcessingFailed", 905),
        ("WifiConnectionFailed", 910), ("TimecodeNotReceived", 911), ("NtpTimeSyncFailed", 912),
        ("TicSyncWifiConfigFailed", 953), ("TicSyncStatusFailed", 919),
        ("InvalidStreamingInterface", 913), ("UsbRndisConnectionFailed", 914),
        ("UsbNcmConnectionFailed", 915), ("PhoneGpsUpdateFailed", 916),
        ("DdsDiscoveryFailed", 917), ("SharedSessionIdNotReceived", 918),
        ("ThumbnailNotFound", 920), ("DefaultRecordingProfileNotSet", 930),
        ("StreamingCertsInstallFailed", 940), ("StreamingCertsUninstallFailed", 941),
        ("StreamingCertsNotFound", 942), ("DdsRpcSetEnabledFailed", 950),
        ("DdsRpcGetSessionIdFailed", 951), ("DdsRpcUpdateSessionIdFailed", 952),
        ("WifiScanConfigFailed", 954), ("StreamingNotAllowed", 960),
        ("StreamingSetupFailed", 961), ("NewFilenameExists", 970), ("FileNotFound", 971),
        ("InvalidFilename", 972), ("TlsClientCertsError", 980),
    ],
    "StreamingDataType": [
        ("Unknown", 1), ("Rgb", 2), ("Slam", 4), ("EyeTrack", 8), ("Audio", 32), ("Imu", 64),
        ("Magneto", 128), ("Baro", 256), ("BatteryStatus", 32768), ("TimeSync", 512),
    ],
}

STRICT = [name for name in ENUMS if name != "CameraId"]
ALL_MEMBERS = [(enum, member, value) for enum, members in ENUMS.items() for member, value in members]


@pytest.mark.parametrize("enum_name", list(ENUMS))
def test_members_in_registration_order(enum_name: str) -> None:
    enum = getattr(sdk, enum_name)
    expected = ENUMS[enum_name]
    assert [(name, int(member)) for name, member in enum.__members__.items()] == expected
    assert enum.__doc__ == "Members:" + "".join(f"\n\n  {name}" for name, _ in expected)
    assert enum.__module__ == "tesri.sdk"


@pytest.mark.parametrize(("enum_name", "member", "value"), ALL_MEMBERS)
def test_member_features(enum_name: str, member: str, value: int) -> None:
    enum = getattr(sdk, enum_name)
    item = getattr(enum, member)
    assert item.name == member
    assert item.value == value
    assert int(item) == value
    assert hash(item) == hash(value)
    assert repr(item) == f"<{enum_name}.{member}: {value}>"
    assert str(item) == f"{enum_name}.{member}"
    assert enum(value) == item
    assert enum(value=value) == item
    assert pickle.loads(pickle.dumps(item)) == item


def test_error_code_has_66_members_in_listed_order() -> None:
    names = list(sdk.ErrorCode.__members__)
    assert len(names) == 66
    assert names[43] == "TicSyncWifiConfigFailed"


@pytest.mark.parametrize(("enum_name", "value"), [("StreamingInterface", 2), ("WifiAuthentication", 0), ("Level", 42)])
def test_value_without_member_is_nameless(enum_name: str, value: int) -> None:
    item = getattr(sdk, enum_name)(value)
    assert item.name == "???"
    assert int(item) == value
    assert repr(item) == f"<{enum_name}.???: {value}>"


@pytest.mark.parametrize("enum_name", STRICT)
def test_strict_equality(enum_name: str) -> None:
    enum = getattr(sdk, enum_name)
    (first_name, first_value), (_, second_value) = ENUMS[enum_name][:2]
    first = getattr(enum, first_name)
    assert first == enum(first_value)
    assert first != enum(second_value)
    assert not (first == first_value)
    assert first != first_value
    assert not (first == None)  # noqa: E711 - comparing with None is the point
    assert first != None  # noqa: E711


def test_strict_equality_across_enums() -> None:
    assert sdk.RecordingState.Started != sdk.StreamingState.Started
    assert not (sdk.RecordingState.Started == sdk.StreamingState.Started)


def test_camera_id_compares_with_integers() -> None:
    assert sdk.CameraId.Rgb == 2
    assert not (sdk.CameraId.Rgb != 2)
    assert sdk.CameraId.Rgb != 3
    assert not (sdk.CameraId.Rgb == None)  # noqa: E711
    assert sdk.CameraId.Rgb != None  # noqa: E711
    with pytest.raises(TypeError):
        sdk.CameraId.Rgb < sdk.CameraId.EyeTrack  # noqa: B015


@pytest.mark.parametrize(("member", "value"), ENUMS["CameraId"])
def test_camera_id_members_are_module_attributes(member: str, value: int) -> None:
    assert getattr(sdk, member) is getattr(sdk.CameraId, member)
    assert getattr(sdk, member) == value


def test_only_camera_id_members_are_exported() -> None:
    for enum_name in STRICT:
        for member, _ in ENUMS[enum_name]:
            exported = getattr(sdk, member, None)
            assert not isinstance(exported, getattr(sdk, enum_name))


def test_wifi_authentication_none_member() -> None:
    member = getattr(sdk.WifiAuthentication, "None")
    assert member is sdk.WifiAuthentication.__members__["None"]
    assert member.value == 1


@pytest.mark.parametrize("enum_name", [name for name in STRICT if name != "StreamingDataType"])
def test_strict_enums_have_no_ordering_or_bit_operators(enum_name: str) -> None:
    enum = getattr(sdk, enum_name)
    first = enum(ENUMS[enum_name][0][1])
    second = enum(ENUMS[enum_name][1][1])
    for op in (lambda a, b: a < b, lambda a, b: a >= b, lambda a, b: a | b, lambda a, b: a & b):
        with pytest.raises(TypeError):
            op(first, second)


def test_streaming_data_type_ordering() -> None:
    sdt = sdk.StreamingDataType
    assert sdt.Rgb < sdt.Slam
    assert sdt.Slam > sdt.Rgb
    assert sdt.Rgb <= sdt.Rgb
    assert sdt.TimeSync >= sdt.Baro
    assert sdt.Rgb != 2


@pytest.mark.parametrize("op", ["<", ">", "<=", ">="])
@pytest.mark.parametrize("other", [4, None, sdk.CameraId.Rgb, sdk.Level.Info])
def test_streaming_data_type_ordering_needs_matching_type(op: str, other: object) -> None:
    with pytest.raises(TypeError, match="^Expected an enumeration of matching type!$"):
        eval(f"a {op} b", {"a": sdk.StreamingDataType.Rgb, "b": other})


def test_streaming_data_type_or() -> None:
    sdt = sdk.StreamingDataType
    combined = sdt.Rgb | sdt.Slam
    assert isinstance(combined, sdt)
    assert combined.value == 6
    assert combined.name == "???"
    assert repr(combined) == "<StreamingDataType.???: 6>"
    assert (sdt.Rgb | sdt.Rgb) == sdt.Rgb
    assert (combined | sdt.BatteryStatus).value == 32774


@pytest.mark.parametrize("expression", ["a | 4", "4 | a", "a & a", "a ^ a", "~a", "a | None"])
def test_streaming_data_type_has_only_or_with_itself(expression: str) -> None:
    with pytest.raises(TypeError):
        eval(expression, {"a": sdk.StreamingDataType.Rgb})


@pytest.mark.parametrize("bad", [3, "Info", None, sdk.CameraId.Rgb])
def test_set_log_level_needs_a_level(bad: object) -> None:
    with pytest.raises(TypeError):
        sdk.set_log_level(bad)


@pytest.mark.parametrize("level", list(sdk.Level.__members__.values()))
def test_set_log_level_reaches_the_library(level: sdk.Level) -> None:
    import vandra_sim

    try:
        assert sdk.set_log_level(level) is None
        assert vandra_sim.gen1.log_level() == level.value
    finally:
        sdk.set_log_level(sdk.Level.Info)


def test_error_record() -> None:
    error = sdk.Error(5, "battery low")
    assert error.code == 5
    assert error.message == "battery low"
    assert sdk.Error(-2**31, "").code == -2**31


@pytest.mark.parametrize("attribute", ["code", "message"])
def test_error_record_is_read_only(attribute: str) -> None:
    error = sdk.Error(1, "x")
    with pytest.raises(AttributeError):
        setattr(error, attribute, 2 if attribute == "code" else "y")
    assert (error.code, error.message) == (1, "x")


@pytest.mark.parametrize(
    "args",
    [(), (1,), ("1", "x"), (2**31, "x"), (1, None), (1.5, "x"), (1, "x", 2)],
)
def test_error_record_rejects_bad_arguments(args: tuple) -> None:
    with pytest.raises(TypeError):
        sdk.Error(*args)


def test_error_record_takes_positional_arguments_only() -> None:
    with pytest.raises(TypeError):
        sdk.Error(code=1, message="x")
