"""Records delivered by the device library.

Importing this module registers the compiled record types (among them
``AudioDataRecord``) with the binding registry that the SDK modules share,
so library records convert to these classes directly.
"""

from velkin_tools.core.sensor_data import (
    AudioData,
    AudioDataRecord,
    BarometerData,
    ImageData,
    ImageDataRecord,
    MotionData,
    PixelFrame,
)

__all__ = [
    "AudioData",
    "AudioDataRecord",
    "BarometerData",
    "ImageData",
    "ImageDataRecord",
    "MotionData",
    "PixelFrame",
]
