"""Perception results: eye gaze, trajectory poses and hand tracking."""

from velkin_tools.core._core.mps import EyeGaze, EyeGazeVergence, OpenLoopTrajectoryPose
from velkin_tools.core.mps import hand_tracking

__all__ = ["EyeGaze", "EyeGazeVergence", "OpenLoopTrajectoryPose", "hand_tracking"]
