"""Sensor-data classes in which the Tesri SDK delivers samples."""
