"""Rigid transforms: ``SE3f`` (32-bit) and ``SE3`` (64-bit)."""

from velkin_tools.core._core.sophus import SE3, SE3f

__all__ = ["SE3", "SE3f"]
