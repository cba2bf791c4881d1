"""Rigid transforms from a quaternion and a translation."""

from __future__ import annotations

import math

import pytest

from velkin_tools.core.sophus import SE3, SE3f


@pytest.mark.parametrize("cls", [SE3f, SE3])
def test_identity_round_trip(cls: type) -> None:
    transform = cls.from_quat_and_translation(1.0, [0.0, 0.0, 0.0], [0.0, 0.0, 0.0])
    assert transform.to_quat_and_translation() == (1.0, [0.0, 0.0, 0.0], [0.0, 0.0, 0.0])
    assert isinstance(transform, cls)


@pytest.mark.parametrize("cls", [SE3f, SE3])
def test_quaternion_is_normalised(cls: type) -> None:
    transform = cls.from_quat_and_translation(0.0, [0.0, 0.0, 2.0], [1.0, 2.0, 3.0])
    w, xyz, translation = transform.to_quat_and_translation()
    assert (w, xyz) == (0.0, [0.0, 0.0, 1.0])
    assert translation == [1.0, 2.0, 3.0]
    matrix = transform.to_matrix()  # a half turn about z
    assert matrix[0][0] == pytest.approx(-1.0)
    assert matrix[1][1] == pytest.approx(-1.0)
    assert list(matrix[:3, 3]) == [1.0, 2.0, 3.0]


@pytest.mark.parametrize(
    "args, error",
    [
        ((0.0, [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]), ValueError),
        ((math.nan, [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]), ValueError),
        ((1.0, [0.0, 0.0], [0.0, 0.0, 0.0]), TypeError),
        (("1", [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]), TypeError),
    ],
)
def test_bad_arguments(args: tuple, error: type) -> None:
    with pytest.raises(error):
        SE3.from_quat_and_translation(*args)


@pytest.mark.parametrize("cls", [SE3f, SE3])
def test_factory_is_a_class_method(cls: type) -> None:
    assert isinstance(vars(cls)["from_quat_and_translation"], classmethod)
