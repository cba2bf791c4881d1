"""Hand tracking results.

The per-hand and normals classes are nested, ``HandTrackingResult.OneSide``
and ``HandTrackingResult.OneSide.WristAndPalmNormals``; they are also
reachable under those dotted names as single attributes of this module.
"""

from velkin_tools.core._core.hand_tracking import HandTrackingResult

__all__ = ["HandTrackingResult"]

globals()["HandTrackingResult.OneSide"] = HandTrackingResult.OneSide
globals()["HandTrackingResult.OneSide.WristAndPalmNormals"] = (
    HandTrackingResult.OneSide.WristAndPalmNormals
)
