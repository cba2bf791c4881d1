"""Record two seconds on a second-generation device and download the recording.

Lists the devices attached over USB, connects to the first one, records for two
seconds, lists the device's recordings, downloads the new one into the output
folder (default: the current directory) and disconnects.

With the simulated library bundled here, a simulated device is added first
when none is present.
"""

from __future__ import annotations

import argparse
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


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", type=Path, default=Path.cwd(), help="folder for the downloaded recording")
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
            print(f"  {info.name}: {info.size} bytes, metadata {info.metadata}")

        args.output.mkdir(parents=True, exist_ok=True)
        device.download_recording(name, output_path=str(args.output))
        print("Downloaded into", args.output)
    finally:
        client.disconnect(device)


if __name__ == "__main__":
    main()
