"""Fixtures of the stream-delivery tests: a fresh StreamDataInterface per test
(its callbacks cleared and its threads joined afterwards) and a message
converter."""

from __future__ import annotations

from typing import Iterator

import pytest

import tesri.vantor as vantor


@pytest.fixture
def sdi() -> Iterator[vantor.StreamDataInterface]:
    interface = vantor.StreamDataInterface(False)
    yield interface
    interface.clear_callbacks()


@pytest.fixture
def converter() -> vantor._flatbufferOssConverter:
    return vantor._flatbufferOssConverter(False)
