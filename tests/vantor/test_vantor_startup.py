"""Start-up of tesri.vantor: module attributes, log level and re-import."""

from __future__ import annotations

import sys

import pytest

import tesri.sdk
import vandra_sim
from support import run_python
from tesri import vantor

REGISTERED_NAMES = [
    "MessageType", "IBuffer", "SharedMessage",
    "DeviceClientConfig", "StreamingSecurityOptions", "ConnectionState", "TimeDomainMappingMode",
    "TimeDomainMappingConfig", "StreamingInterface", "ProfileType", "RecordingType", "FileConflictAction",
    "SslAuthentication", "Endpoint", "HttpStreamerConfig", "HttpStreamingConfig", "WebRtcStunServer",
    "WebRtcTurnServer", "WebRtcStreamingConfig", "StreamingCertsPem", "RecordingConfig", "RecordingInfo",
    "RecordingState", "StreamingInfo", "DeviceSessionState", "RecordingProfile", "DataFlowProfileList",
    "Device", "DeviceTarget", "DeviceClient",
]


def test_module_identity_and_names() -> None:
    assert vantor.__name__ == "tesri.vantor"
    assert vantor.__doc__ == "Tesri Gen2 Client SDK For Python"
    assert vantor.Level is tesri.sdk.Level
    assert "tesri.sdk" in sys.modules
    missing = [name for name in REGISTERED_NAMES + ["Level", "set_log_level"] if not hasattr(vantor, name)]
    assert missing == []


def test_registration_order_of_own_names() -> None:
    own = [name for name in vars(vantor) if name in REGISTERED_NAMES]
    assert own == REGISTERED_NAMES


@pytest.mark.parametrize("level, value", [("Debug", 4), ("Disabled", 0), ("Trace", 5), ("Info", 3)])
def test_set_log_level_reaches_library(level: str, value: int) -> None:
    vantor.set_log_level(getattr(tesri.sdk.Level, level))
    assert vandra_sim.gen2.log_level() == value
    vantor.set_log_level(tesri.sdk.Level.Info)


@pytest.mark.parametrize("bad", [4, "Debug", None])
def test_set_log_level_rejects_non_members(bad: object) -> None:
    with pytest.raises(TypeError):
        vantor.set_log_level(bad)


def test_reimport_returns_cached_module_without_resetting_level() -> None:
    result = run_python(
        "import sys, tesri.sdk, tesri.vantor as v, vandra_sim\n"
        "v.set_log_level(tesri.sdk.Level.Debug)\n"
        "del sys.modules['tesri.vantor']\n"
        "import tesri.vantor as again\n"
        "assert again is v, 'not the cached module'\n"
        "assert vandra_sim.gen2.log_level() == 4, vandra_sim.gen2.log_level()\n")
    assert result.returncode == 0, result.stderr


def test_first_import_sets_info() -> None:
    result = run_python(
        "import tesri.sdk, vandra_sim\n"
        "import tesri.vantor\n"
        "assert vandra_sim.gen2.log_level() == 3\n")
    assert result.returncode == 0, result.stderr


@pytest.mark.parametrize("missing", ["velkin_tools.core.data_provider", "tesri.sdk"])
def test_missing_dependency_fails_with_cause(missing: str) -> None:
    result = run_python(
        "import sys\n"
        f"sys.modules[{missing!r}] = None\n"
        "try:\n"
        "    import tesri.vantor\n"
        "except ImportError as error:\n"
        "    assert str(error) == 'initialization failed', str(error)\n"
        "    assert isinstance(error.__cause__, ImportError), repr(error.__cause__)\n"
        "else:\n"
        "    raise SystemExit('import succeeded')\n")
    assert result.returncode == 0, result.stderr
