"""Images reach Python as numpy arrays over the library's pixel memory."""

from __future__ import annotations

import gc
from collections.abc import Callable
from typing import Any

import numpy as np
import pytest

import tesri.sdk as sdk

# (pixel format, element type, channels, significant bits)
FORMATS = [
    (0, np.uint8, 1, 8),
    (1, np.uint8, 2, 8),
    (2, np.uint8, 3, 8),
    (3, np.uint8, 4, 8),
    (4, np.uint16, 1, 16),
    (5, np.uint16, 1, 10),
    (6, np.uint16, 1, 12),
    (7, np.uint16, 2, 16),
    (8, np.uint16, 2, 10),
    (9, np.uint16, 2, 12),
    (10, np.uint16, 3, 16),
    (11, np.uint16, 3, 10),
    (12, np.uint16, 3, 12),
    (13, np.float16, 4, 0),
    (14, np.float32, 1, 0),
    (15, np.float32, 2, 0),
    (16, np.float32, 3, 0),
    (17, np.float32, 4, 0),
    (18, np.uint64, 1, 64),
]


def expected_pixels(width: int, height: int, channels: int, dtype: Any, bits: int, frame: int) -> np.ndarray:
    """The simulator's deterministic content: 31*y + 7*x + c + frame."""
    y, x, c = np.meshgrid(np.arange(height), np.arange(width), np.arange(channels), indexing="ij")
    values = (31 * y + 7 * x + c + frame).astype(np.uint64)
    if np.issubdtype(dtype, np.floating):
        values = values % 2048
    elif bits < 64:
        values = values % (1 << bits)
    result = values.astype(dtype)
    return result[:, :, 0] if channels == 1 else result


@pytest.fixture
def images(subscribe: Any, Recorder: Any) -> Any:
    observer = Recorder()
    subscribe(observer)
    return observer


@pytest.mark.parametrize(("pixel_format", "dtype", "channels", "bits"), FORMATS)
@pytest.mark.parametrize("padding", [0, 24])
def test_every_pixel_view(
    images: Any, sim: Any, pixel_format: int, dtype: Any, channels: int, bits: int, padding: int
) -> None:
    width, height = 10, 6
    element = np.dtype(dtype).itemsize
    pitch = width * channels * element + padding
    sim.emit_image(pixel_format, width, height, pitch=pitch, frame_number=3)
    array, record = images.wait_for("on_image_received")[0]
    assert array.dtype == np.dtype(dtype)
    assert array.shape == ((height, width) if channels == 1 else (height, width, channels))
    assert array.strides == ((pitch, element) if channels == 1 else (pitch, channels * element, element))
    np.testing.assert_array_equal(array, expected_pixels(width, height, channels, dtype, bits, 3))
    assert record.frame_number == 3


@pytest.mark.parametrize(
    ("pixel_format", "width", "height", "pitch", "shape", "strides"),
    [
        (0, 640, 480, 640, (480, 640), (640, 1)),
        (2, 100, 5, 304, (5, 100, 3), (304, 3, 1)),
        (14, 8, 2, 0, (2, 8), (32, 4)),
        (17, 8, 2, 0, (2, 8, 4), (128, 16, 4)),
        (18, 3, 2, 0, (2, 3), (24, 8)),
    ],
)
def test_shapes_and_strides(
    images: Any, sim: Any, pixel_format: int, width: int, height: int, pitch: int, shape: Any, strides: Any
) -> None:
    sim.emit_image(pixel_format, width, height, pitch=pitch)
    array, _ = images.wait_for("on_image_received")[0]
    assert (array.shape, array.strides) == (shape, strides)


@pytest.mark.parametrize(("camera_id", "mask"), [(0, 1), (5, 1 << 5), (63, 1 << 63), (64, 0), (65, 0), (200, 0)])
def test_group_mask_has_the_camera_bit_within_64_bits(images: Any, sim: Any, camera_id: int, mask: int) -> None:
    sim.emit_image(0, 4, 2, record={"camera_id": camera_id})
    _, record = images.wait_for("on_image_received")[0]
    assert (record.camera_id, record.group_mask) == (camera_id, mask)


@pytest.mark.parametrize(("pixel_format", "width", "pitch"), [(0, 8, 7), (2, 4, 11), (18, 2, 15)])
def test_a_pitch_shorter_than_a_row_is_refused(sim: Any, pixel_format: int, width: int, pitch: int) -> None:
    with pytest.raises(ValueError, match="smaller than a row"):
        sim.emit_image(pixel_format, width, 64, pitch=pitch)


def test_array_keeps_pixels_alive_and_shares_library_memory(subscribe: Any, sim: Any, Recorder: Any) -> None:
    first, second = Recorder(), Recorder()
    subscribe(first)
    subscribe(second)
    sim.emit_image(2, 32, 16, frame_number=9)
    mine = first.wait_for("on_image_received")[0][0]
    theirs = second.wait_for("on_image_received")[0][0]
    # Both subscribers see the one library buffer: no copy was made.
    assert np.shares_memory(mine, theirs)
    assert not mine.flags.owndata and mine.flags.writeable
    assert type(mine.base).__name__ == "PyCapsule"
    mine[0, 0, 0] = 200
    assert theirs[0, 0, 0] == 200
    view = mine[2:4]
    del mine, theirs
    first.events["on_image_received"].clear()
    second.events["on_image_received"].clear()
    gc.collect()
    sim.emit_image(2, 32, 16, frame_number=10)
    first.wait_for("on_image_received")
    np.testing.assert_array_equal(view, expected_pixels(32, 16, 3, np.uint8, 8, 9)[2:4])


def test_rgb_frames_of_a_stream(streamed: Callable[..., list[Any]], images: Any) -> None:
    frames = streamed(images, "on_image_received", 8)
    shapes = {record.camera_id: array.shape for array, record in frames}
    assert shapes[int(sdk.CameraId.Slam1)] == (480, 640)
    array, record = next(f for f in frames if f[1].camera_id == int(sdk.CameraId.Slam1))
    np.testing.assert_array_equal(array, expected_pixels(640, 480, 1, np.uint8, 8, record.frame_number))
