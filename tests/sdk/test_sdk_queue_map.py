"""MessageQueueSizeMap: the per-data-type queue sizes of a subscription."""

from __future__ import annotations

import gc
import weakref

import pytest

import tesri.sdk as sdk

SDT = sdk.StreamingDataType


def _filled() -> sdk.MessageQueueSizeMap:
    sizes = sdk.MessageQueueSizeMap()
    sizes[SDT.Rgb] = 5
    sizes[SDT.Imu] = 2**32 - 1
    sizes[SDT.Rgb | SDT.Slam] = 0
    return sizes


def test_empty_map_is_falsy() -> None:
    sizes = sdk.MessageQueueSizeMap()
    assert not sizes
    assert len(sizes) == 0
    assert list(sizes) == []


def test_set_get_delete() -> None:
    sizes = sdk.MessageQueueSizeMap()
    sizes[SDT.Rgb] = 5
    assert sizes
    assert len(sizes) == 1
    assert sizes[SDT.Rgb] == 5
    assert type(sizes[SDT.Rgb]) is int
    sizes[SDT.Rgb] = 6
    assert sizes[SDT.Rgb] == 6 and len(sizes) == 1
    del sizes[SDT.Rgb]
    assert not sizes
    with pytest.raises(KeyError) as raised:
        del sizes[SDT.Rgb]
    assert raised.value.args == ("StreamingDataType.Rgb",)


@pytest.mark.parametrize(("key", "text"), [(SDT.Slam, "StreamingDataType.Slam"), (SDT.Rgb | SDT.Slam, "StreamingDataType.???")])
def test_missing_key_raises_key_error_with_its_str(key: sdk.StreamingDataType, text: str) -> None:
    with pytest.raises(KeyError) as raised:
        sdk.MessageQueueSizeMap()[key]
    assert raised.value.args == (text,)


def test_combined_keys_are_distinct_entries() -> None:
    sizes = _filled()
    assert len(sizes) == 3
    assert sizes[SDT.Rgb | SDT.Slam] == 0
    assert SDT.Slam not in sizes


@pytest.mark.parametrize("value", [-1, 2**32, 1.5, "1", None])
def test_value_must_fit_unsigned_32_bits(value: object) -> None:
    sizes = _filled()
    with pytest.raises(TypeError):
        sizes[SDT.Rgb] = value
    assert sizes[SDT.Rgb] == 5


@pytest.mark.parametrize("key", [2, "Rgb", None, sdk.CameraId.Rgb, sdk.Level.Info])
def test_key_must_be_streaming_data_type(key: object) -> None:
    sizes = _filled()
    with pytest.raises(TypeError):
        sizes[key] = 1
    with pytest.raises(TypeError):
        sizes[key]
    with pytest.raises(TypeError):
        del sizes[key]
    assert len(sizes) == 3


@pytest.mark.parametrize("key", [2, "Rgb", None, sdk.CameraId.Rgb, object()])
def test_contains_of_other_objects_is_false(key: object) -> None:
    assert SDT.Rgb in _filled()
    assert (key in _filled()) is False


def test_views() -> None:
    sizes = _filled()
    keys, values, items = sizes.keys(), sizes.values(), sizes.items()
    assert type(keys).__name__ == "KeysView"
    assert type(values).__name__ == "ValuesView"
    assert type(items).__name__ == "ItemsView"
    assert len(keys) == len(values) == len(items) == 3
    expected = {SDT.Rgb.value: 5, SDT.Imu.value: 2**32 - 1, 6: 0}
    assert {key.value: sizes[key] for key in sizes} == expected
    assert {key.value for key in keys} == set(expected)
    assert sorted(values) == sorted(expected.values())
    assert {(key.value, value) for key, value in items} == set(expected.items())
    assert SDT.Imu in keys and SDT.Slam not in keys
    sizes[SDT.Audio] = 1
    assert len(keys) == 4


def test_views_and_iterators_keep_the_map_alive() -> None:
    sizes = _filled()
    alive = weakref.ref(sizes)
    keys = sizes.keys()
    iterator = iter(sizes.items())
    del sizes
    gc.collect()
    assert alive() is not None
    assert len(keys) == 3
    assert len(list(iterator)) == 3
    del keys, iterator
    gc.collect()
    assert alive() is None


ITERATIONS = {
    "iter": lambda sizes: iter(sizes),
    "keys": lambda sizes: iter(sizes.keys()),
    "values": lambda sizes: iter(sizes.values()),
    "items": lambda sizes: iter(sizes.items()),
}


def _entry(kind: str, key: sdk.StreamingDataType, value: int) -> object:
    return {"iter": key, "keys": key, "values": value, "items": (key, value)}[kind]


def _delete_all(sizes: sdk.MessageQueueSizeMap) -> None:
    for key in list(sizes):
        del sizes[key]


def _grow(sizes: sdk.MessageQueueSizeMap) -> None:
    for bit in range(12, 31):
        sizes[SDT(1 << bit)] = bit


def _replace(config: sdk.StreamingSubscriptionConfig) -> None:
    config.message_queue_size = sdk.MessageQueueSizeMap()


@pytest.mark.parametrize("kind", list(ITERATIONS))
@pytest.mark.parametrize("change", ["delete", "grow", "replace"])
def test_iteration_walks_the_entries_present_when_it_started(kind: str, change: str) -> None:
    config = sdk.StreamingSubscriptionConfig()
    sizes = config.message_queue_size
    sizes[SDT.Rgb] = 5
    sizes[SDT.Imu] = 7
    iterator = ITERATIONS[kind](sizes)
    first = next(iterator)
    {"delete": _delete_all, "grow": _grow, "replace": lambda _: _replace(config)}[change](sizes)
    gc.collect()
    walked = [first, *iterator]
    expected = [_entry(kind, SDT.Rgb, 5), _entry(kind, SDT.Imu, 7)]
    assert sorted(map(repr, walked)) == sorted(map(repr, expected))


def test_map_has_default_repr() -> None:
    assert repr(sdk.MessageQueueSizeMap()).startswith("<tesri.sdk.MessageQueueSizeMap object at ")


def test_bool_doc() -> None:
    assert "Check whether the map is nonempty" in sdk.MessageQueueSizeMap.__bool__.__doc__


def test_map_read_from_config_changes_the_config() -> None:
    config = sdk.StreamingSubscriptionConfig()
    sizes = config.message_queue_size
    sizes[SDT.Baro] = 7
    del sizes
    assert dict((key.value, value) for key, value in config.message_queue_size.items()) == {256: 7}
    other = sdk.StreamingSubscriptionConfig()
    assert len(other.message_queue_size) == 0


@pytest.mark.parametrize("args", [(1,), ({},)])
def test_constructor_takes_no_arguments(args: tuple) -> None:
    with pytest.raises(TypeError):
        sdk.MessageQueueSizeMap(*args)
