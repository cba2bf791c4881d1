"""Device messages: message-type codes, payload buffers and messages."""

from __future__ import annotations

import gc

import pytest

from tesri import vantor

CODES = [
    ("ERROR", 0x8000), ("AUDIO_REC_DATA", 0x8001), ("WIFI_BEACONS", 0x8005), ("BLE_BEACONS", 0x8006),
    ("ASR_DATA", 0x8009), ("PHONE_LOCATION_DATA", 0x8007), ("BATTERY_STATUS_DATA", 0x8008),
    ("FACTORY_CALIBRATION", 0x800A), ("SLAM_CAMERA_FRAME", 0x8010), ("RAW_SLAM_CAMERA_FRAME", 0x8016),
    ("ET_CAMERA_FRAME", 0x8011), ("POV_CAMERA_FRAME", 0x8012), ("IMU_EVENT", 0x8020), ("BARO_EVENT", 0x8021),
    ("MAG_EVENT", 0x8022), ("TEMP_EVENT", 0x8023), ("PPG_EVENT", 0x8024), ("GNSS_EVENT", 0x8025),
    ("TIME_DOMAIN_MAPPING_EVENT", 0x8026), ("ALS_EVENT", 0x8027), ("GNSS_VISIBLE_SATELLITES_EVENT", 0x8028),
    ("EMG_IMU_BATCH", 0x8046), ("MP_ET_RESULT", 0x8030), ("MP_HT_RESULT", 0x8031), ("MP_VIO_RESULT", 0x8032),
    ("MP_VIO_HIGH_FREQUENCY_POSE", 0x8033), ("QUORL_INFO", 0x8100), ("OK", 0x8105),
]


@pytest.mark.parametrize("name, code", CODES)
def test_codes_both_ways(name: str, code: int) -> None:
    value = getattr(vantor.MessageType, name)
    assert type(value) is int and value == code
    assert vantor.MessageType.from_string(name) == code
    assert vantor.MessageType.to_string(code) == name


def test_codes_are_registered_in_order() -> None:
    names = [name for name in vars(vantor.MessageType) if name in dict(CODES)]
    assert names == [name for name, _ in CODES]


@pytest.mark.parametrize("code", [0, 0x7FFF, 0x8002, 0x8004, 0x800B, 0x8015, 0x8029, 0x8034, 0x8045, 0x8047,
                                  0x80FF, 0x8101, 0x8104, 0x8106, 0xFFFF])
def test_unknown_codes(code: int) -> None:
    assert vantor.MessageType.to_string(code) == "UNKNOWN_MESSAGE_TYPE"


@pytest.mark.parametrize("bad", [65536, -1, "IMU_EVENT", 1.5])
def test_to_string_rejects_out_of_range(bad: object) -> None:
    with pytest.raises(TypeError):
        vantor.MessageType.to_string(bad)


@pytest.mark.parametrize("text", ["ok", " OK", "OK ", "", "IMU", "UNKNOWN_MESSAGE_TYPE"])
def test_from_string_without_match(text: str) -> None:
    assert vantor.MessageType.from_string(text) is None


def test_from_string_accepts_bytes_and_rejects_other_types() -> None:
    assert vantor.MessageType.from_string(b"OK") == 0x8105
    with pytest.raises(TypeError):
        vantor.MessageType.from_string(5)


@pytest.mark.parametrize("cls", [vantor.MessageType, vantor.IBuffer])
def test_no_constructor(cls: type) -> None:
    with pytest.raises(TypeError, match="No constructor defined!$"):
        cls()


def test_message_with_payload() -> None:
    message = vantor.SharedMessage(vantor.MessageType.IMU_EVENT, [7, 8, 9])
    assert message.id == 32800
    assert message.size() == 3
    assert message.timestamp() == 0
    assert message.arrival_timestamp_ns() == -1
    assert message.payload.data() == 7
    view = message.payload.as_memoryview()
    assert list(view) == [7, 8, 9]
    assert (view.format, view.itemsize, view.ndim, view.shape, view.strides, view.readonly) == (
        "B", 1, 1, (3,), (1,), False)


def test_keywords_and_timestamp() -> None:
    message = vantor.SharedMessage(id=1, payload=[1], timestampNs=-5)
    assert message.timestamp() == -5
    with pytest.raises(AttributeError):
        message.id = 2


def test_empty_payload() -> None:
    message = vantor.SharedMessage(1, [])
    assert message.size() == 0
    assert isinstance(message.payload, vantor.IBuffer)
    assert message.payload.data() is None
    assert message.payload.as_memoryview() is None


@pytest.mark.parametrize("args", [(70000, [1]), (-1, [1]), (1, [256]), (1, [-1]), (1, "abc"), (1, [1], 2**63),
                                  (1, [1.5])])
def test_constructor_rejects_bad_values(args: tuple) -> None:
    with pytest.raises(TypeError):
        vantor.SharedMessage(*args)


def test_memoryview_shares_bytes_and_outlives_message() -> None:
    message = vantor.SharedMessage(5, [1, 2, 3])
    payload = message.payload
    view = payload.as_memoryview()
    view[0] = 42
    assert list(payload.as_memoryview()) == [42, 2, 3]
    assert message.payload.data() == 42
    del message, payload
    gc.collect()
    assert list(view) == [42, 2, 3]
    view[2] = 9
    assert bytes(view) == bytes([42, 2, 9])


def test_payload_outlives_message() -> None:
    payload = vantor.SharedMessage(5, [4, 5]).payload
    gc.collect()
    assert payload.data() == 4
    assert list(payload.as_memoryview()) == [4, 5]
