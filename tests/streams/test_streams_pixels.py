"""Second-generation image pixels reach numpy without a copy per look:
`PixelFrame.pixels` is a read-only view of the frame's own bytes."""

from __future__ import annotations

import gc
import os
import shutil
import subprocess
import textwrap
from pathlib import Path

import numpy as np
import pytest

import tesri.vantor as vantor
from streams_support import STREAMS
from support import run_python

WIDTH = HEIGHT = 1408
FRAME_BYTES = WIDTH * HEIGHT * 3

# Counts the allocations of at least a given size that go through the C
# library's allocator: every Python object, numpy array and C++ buffer big
# enough to hold a frame's bytes.
ALLOCATION_COUNTER = r"""
#include <stddef.h>
extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);
static size_t threshold = (size_t)-1;
static size_t count;
static void note(size_t size) { if (size >= threshold) __atomic_add_fetch(&count, 1, __ATOMIC_RELAXED); }
void count_allocations_from(size_t size) { count = 0; __atomic_store_n(&threshold, size, __ATOMIC_SEQ_CST); }
size_t counted_allocations(void) { return __atomic_load_n(&count, __ATOMIC_SEQ_CST); }
void* malloc(size_t size) { note(size); return __libc_malloc(size); }
void* calloc(size_t n, size_t size) { note(n * size); return __libc_calloc(n, size); }
void* realloc(void* p, size_t size) { note(size); return __libc_realloc(p, size); }
void* memalign(size_t align, size_t size) { note(size); return __libc_memalign(align, size); }
void* aligned_alloc(size_t align, size_t size) { note(size); return __libc_memalign(align, size); }
int posix_memalign(void** out, size_t align, size_t size) {
  note(size);
  void* p = __libc_memalign(align, size);
  if (p == NULL) return 12;
  *out = p;
  return 0;
}
"""


def frame_pixels() -> bytes:
    return (bytes(range(251)) * (FRAME_BYTES // 251 + 1))[:FRAME_BYTES]


def rgb_message(pixels: bytes) -> vantor.SharedMessage:
    return STREAMS.build_message("rgb", width=WIDTH, height=HEIGHT, stride=WIDTH * 3, pixels=pixels)


def test_pixels_are_a_read_only_view_that_keeps_the_frame(converter: vantor._flatbufferOssConverter) -> None:
    pixels = frame_pixels()
    image, _ = converter.to_image_data_and_record(rgb_message(pixels))
    frame = image.pixel_frame
    view = frame.pixels
    assert isinstance(view, memoryview) and view.readonly and view.obj is frame
    assert (view.format, view.nbytes) == ("B", FRAME_BYTES)
    array = np.frombuffer(frame.pixels, np.uint8)
    assert not array.flags.writeable and not array.flags.owndata
    with pytest.raises(TypeError):
        view[0] = 1
    del image, frame
    gc.collect()
    assert view == pixels and array.tobytes() == pixels


@pytest.fixture(scope="module")
def allocation_counter(tmp_path_factory: pytest.TempPathFactory) -> Path:
    if os.environ.get("LD_PRELOAD"):
        pytest.skip("allocations are counted only without another preloaded allocator (sanitizer runs)")
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        pytest.skip("no C compiler to build the allocation counter")
    folder = tmp_path_factory.mktemp("allocations")
    (folder / "counter.c").write_text(ALLOCATION_COUNTER)
    library = folder / "counter.so"
    subprocess.run([compiler, "-O2", "-shared", "-fPIC", "-o", str(library), str(folder / "counter.c")],
                   check=True, capture_output=True, timeout=120)
    return library


# Each way takes a frame from its message to two numpy arrays of its pixels.
CONVERTER = """
image, _ = converter.to_image_data_and_record(message)
arrays = [np.frombuffer(image.pixel_frame.pixels, np.uint8) for _ in range(2)]
"""
CALLBACK = """
got = []
def on_image(image, record):
    got.append([np.frombuffer(image.pixel_frame.pixels, np.uint8) for _ in range(2)])
sdi = v.StreamDataInterface(False)
sdi.register_rgb_callback(on_image)
vandra_sim.streams.push(sdi, message)
assert vandra_sim.streams.wait_delivered(sdi, 1, 60)
arrays = got[0]
"""


@pytest.mark.parametrize("way", [CONVERTER, CALLBACK], ids=["converter", "callback"])
def test_a_frame_taken_as_numpy_twice_copies_its_bytes_once(allocation_counter: Path, way: str) -> None:
    # The one copy is the decoding of the message; the Python frame takes the
    # decoded frame over, and numpy views it.
    code = textwrap.dedent("""
        import ctypes, numpy as np, tesri.vantor as v, vandra_sim
        counter = ctypes.CDLL(None)
        counter.counted_allocations.restype = ctypes.c_size_t
        size = {size}
        pixels = (bytes(range(251)) * (size // 251 + 1))[:size]
        message = vandra_sim.streams.build_message("rgb", width={width}, height={width}, stride={width} * 3,
                                                   pixels=pixels)
        converter = v._flatbufferOssConverter(False)
        converter.to_image_data_and_record(message)  # the type caches are built before counting
        counter.count_allocations_from(ctypes.c_size_t(size))
    """).format(size=FRAME_BYTES, width=WIDTH) + textwrap.dedent(way) + textwrap.dedent("""
        copies = counter.counted_allocations()
        counter.count_allocations_from(ctypes.c_size_t(-1))
        print("copies", copies)
        print("equal", all(a.tobytes() == pixels for a in arrays))
    """)
    result = run_python(code, env={"LD_PRELOAD": str(allocation_counter)})
    assert result.returncode == 0, result.stderr
    lines = dict(line.split(" ", 1) for line in result.stdout.splitlines())
    assert lines["equal"] == "True"
    assert int(lines["copies"]) == 1, result.stdout

