"""With nothing configured, the library offers one second-generation device."""

from __future__ import annotations

from support import run_python

SCRIPT = """
from tesri import vantor
client = vantor.DeviceClient()
device = client.connect(vantor.DeviceTarget())
print(device.serial())
client.disconnect_all()
"""


def test_an_empty_target_connects_the_default_device() -> None:
    # A fresh interpreter: the other tests reset the simulator, which removes it.
    result = run_python(SCRIPT, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines()[-1] == "SIM2-0000000001"
