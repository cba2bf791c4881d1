"""Record two seconds on a second-generation device and download the recording.

Lists the devices attached over USB, connects to the first one, records for two
seconds, lists the device's recordings, downloads the new one into the output
folder (default: a new temporary folder, named at the end) and disconnects.

    .venv/bin/python examples/gen2_record.py [--output FOLDER] [--seconds SECONDS]

With the simulated library bundled here, a simulated device is added first
when none is present, and the downloaded recording is a placeholder, not
sensor data: replay reads the files that StreamDataInterface.record_to_brell
writes.
"""

from __future__ import annotations

import argparse
import json
import tempfile
import textwrap
import time
from pathlib import Path

from tesri import vantor


def ensure_device() -> None:
    """Adds a simulated device when the simulator is present and has none."""
    try:
        import vandra_sim
    except ImportError:
        return
    if not vandra_sim.gen2.devices():
        vandra_sim.gen2.add_device("SIM2-EXAMPLE", ip="192.168.42.129")


def describe_metadata(metadata: str) -> str:
    """'key value, ...' for a recording's JSON metadata, or the text as it is."""
    try:
        fields = json.loads(metadata)
    except ValueError:
        return metadata
    if not isinstance(fields, dict):
        return metadata
    return ", ".join(f"{key} {value}" for key, value in fields.items())


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", type=Path,
                        help="folder for the downloaded recording (default: a new temporary folder)")
    parser.add_argument("--seconds", type=float, default=2.0, help="how long to record")
    args = parser.parse_args()

    ensure_device()
    client = vantor.DeviceClient()
    print("USB devices:", client.usb_devices())

    device = client.connect()
    try:
        print("Connected to", device.serial())
        name = device.start_recording()
        print("Recording", name)
        time.sleep(args.seconds)
        device.stop_recording()

        for info in device.list_recordings():
            print(f"  {info.name}: {info.size} bytes")
            print(textwrap.fill(describe_metadata(info.metadata), width=100, initial_indent="    metadata: ",
                                subsequent_indent="      "))

        if args.output is None:
            output = Path(tempfile.mkdtemp(prefix="tesri-recording-"))
        else:
            output = args.output
            output.mkdir(parents=True, exist_ok=True)
        device.download_recording(name, output_path=str(output))
        for path in sorted(output.resolve().iterdir()):
            print("Downloaded", path)
    finally:
        client.disconnect(device)


if __name__ == "__main__":
    main()
