"""Start-up of tesri.sdk, each case in a fresh interpreter."""

from __future__ import annotations

import json
import sys
import textwrap
from pathlib import Path

import pytest

from support import run_python

NOTICE = "Could not find packaged ADB binary, will attempt to use system default.\n"

REGISTRATION_ORDER = [
    "Level", "set_log_level", "Error", "CameraId", "TimeSyncMode", "ConnectionQuality",
    "SynchronizationStability", "TicSyncStatus", "RecordingState", "RecordingConfig",
    "RecordingManager", "StreamingState", "StreamingInterface", "StreamingSecurityOptions",
    "StreamingConfig", "OssStreamingClientObserverAdaptor", "StreamingManager",
    "WifiAuthentication", "ReachabilityStatus", "WifiHotspotStatus", "WifiStatus",
    "WifiScanResult", "WifiNetwork", "WifiManager", "DeviceInfo", "DeviceMode", "DdsRpcState",
    "DdsRpcEnabledStatus", "DeviceStatus", "Device", "ErrorCode", "DeviceClientConfig",
    "DeviceClient", "StreamingDataType", "MessageQueueSizeMap", "StreamingSubscriptionConfig",
    "StreamingClient",
]

# Helpers run in the child before importing tesri.sdk: capture what the module
# writes to sys.stdout, stand in for the resources modules, and report as JSON.
PRELUDE = textwrap.dedent(
    """
    import io, json, pathlib, sys, types

    calls = []
    captured = io.StringIO()
    real_stdout = sys.stdout

    def stand_in(name, root):
        # root: a directory to serve as the tesri package, "raise", or None
        # for a resources module that is not installed.
        if root is None:
            sys.modules[name] = None
            return
        module = types.ModuleType(name)

        def files(package):
            calls.append([name, package])
            if root == "raise":
                raise RuntimeError("no resources here")
            return pathlib.Path(root)

        module.files = files
        sys.modules[name] = module

    def report(**values):
        sys.stdout = real_stdout
        values.setdefault("written", captured.getvalue())
        values.setdefault("calls", calls)
        import vandra_sim
        values.setdefault("adb", vandra_sim.gen1.default_adb_path())
        print(json.dumps(values))
    """
)


def run_child(body: str) -> dict:
    done = run_python(PRELUDE + textwrap.dedent(body))
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.strip().splitlines()[-1])


def test_module_identity_and_registration_order() -> None:
    result = run_child(
        """
        sys.stdout = captured
        import tesri.sdk as sdk
        report(doc=sdk.__doc__, name=sdk.__name__, names=list(vars(sdk)),
               modules=sorted({getattr(sdk, n).__module__ for n in vars(sdk) if isinstance(getattr(sdk, n), type)}))
        """
    )
    assert result["doc"] == "Tesri Client SDK For Python"
    assert result["name"] == "tesri.sdk"
    assert result["modules"] == ["tesri.sdk"]
    registered = [name for name in result["names"] if name in REGISTRATION_ORDER]
    assert registered == REGISTRATION_ORDER
    assert {"Slam1", "Slam2", "Rgb", "EyeTrack", "Invalid"} <= set(result["names"])


def test_reimport_returns_the_cached_module_without_running_it_again() -> None:
    result = run_child(
        f"""
        import importlib
        sys.stdout = captured
        import tesri.sdk as first
        after_first = captured.getvalue()
        del sys.modules["tesri.sdk"]
        import tesri.sdk as second
        del sys.modules["tesri.sdk"]
        third = importlib.import_module("tesri.sdk")
        report(same=first is second is third, level_same=first.Level is third.Level,
               after_first=after_first, notices=captured.getvalue().count({NOTICE!r}))
        """
    )
    assert result["same"] and result["level_same"]
    assert result["written"] == result["after_first"]
    assert result["notices"] <= 1


def test_without_sensor_data_package_import_fails_with_cause() -> None:
    result = run_child(
        """
        class HideSensorData:
            def find_spec(self, name, path=None, target=None):
                if name == "velkin_tools" or name.startswith("velkin_tools."):
                    raise ImportError("sensor-data package hidden")
                return None

        for loaded in [name for name in sys.modules if name.startswith("velkin_tools")]:
            del sys.modules[loaded]
        sys.meta_path.insert(0, HideSensorData())
        sys.stdout = captured
        try:
            import tesri.sdk
        except ImportError as error:
            failure = [type(error).__name__, str(error), type(error.__cause__).__name__, str(error.__cause__)]
        else:
            failure = None
        written_on_failure = captured.getvalue()
        cached = "tesri.sdk" in sys.modules
        sys.meta_path.pop(0)
        import tesri.sdk
        report(failure=failure, written_on_failure=written_on_failure, cached=cached,
               retried=tesri.sdk.__doc__, has_level=hasattr(tesri.sdk, "Level"))
        """
    )
    assert result["failure"] == ["ImportError", "initialization failed", "ImportError", "sensor-data package hidden"]
    assert result["written_on_failure"] == ""
    assert result["cached"] is False
    assert result["retried"] == "Tesri Client SDK For Python"
    assert result["has_level"] is True


def _package_root(tmp_path: Path, layout: str) -> str:
    """A directory standing for the tesri package, with tools/adb as asked."""
    root = tmp_path / layout
    (root / "tools").mkdir(parents=True)
    if layout == "file":
        (root / "tools" / "adb").write_text("#!/bin/sh\n")
    elif layout == "dir":
        (root / "tools" / "adb").mkdir()
    return str(root)


# primary / fallback: "file", "dir" or "missing" (a package root with that
# tools/adb), "raise" (files() raises), None (module not installed)
ADB_CASES = [
    pytest.param("file", None, "primary", ["importlib.resources"], id="packaged-file"),
    pytest.param("dir", None, "primary", ["importlib.resources"], id="packaged-directory"),
    pytest.param("missing", "file", None, ["importlib.resources"], id="missing-no-retry"),
    pytest.param("raise", None, None, ["importlib.resources"], id="raise-backport-absent"),
    pytest.param("raise", "file", "fallback", ["importlib.resources", "importlib_resources"], id="raise-backport-found"),
    pytest.param("raise", "missing", None, ["importlib.resources", "importlib_resources"], id="raise-backport-missing"),
    pytest.param("raise", "raise", None, ["importlib.resources", "importlib_resources"], id="both-raise"),
]


@pytest.mark.parametrize(("primary", "fallback", "found", "consulted"), ADB_CASES)
def test_packaged_adb_lookup(
    tmp_path: Path, primary: str, fallback: str | None, found: str | None, consulted: list[str]
) -> None:
    roots = {
        "primary": primary if primary in ("raise", None) else _package_root(tmp_path / "a", primary),
        "fallback": fallback if fallback in ("raise", None) else _package_root(tmp_path / "b", fallback),
    }
    result = run_child(
        f"""
        stand_in("importlib.resources", {roots["primary"]!r})
        stand_in("importlib_resources", {roots["fallback"]!r})
        sys.stdout = captured
        import tesri.sdk
        report()
        """
    )
    assert result["calls"] == [[name, "tesri"] for name in consulted]
    if found is None:
        assert result["written"] == NOTICE
        assert result["adb"] == ""
    else:
        assert result["written"] == ""
        assert result["adb"] == str(Path(roots[found]) / "tools" / "adb")


def test_notice_is_written_through_sys_stdout_once(tmp_path: Path) -> None:
    root = _package_root(tmp_path, "missing")
    result = run_child(
        f"""
        stand_in("importlib.resources", {root!r})
        sys.stdout = captured
        import tesri.sdk
        del sys.modules["tesri.sdk"]
        import tesri.sdk
        report()
        """
    )
    assert result["written"] == NOTICE


def test_file_system_error_fails_the_import_with_its_text(tmp_path: Path) -> None:
    root = tmp_path / "looping"
    root.mkdir()
    (root / "tools").symlink_to("tools")
    missing = _package_root(tmp_path, "missing")
    result = run_child(
        f"""
        stand_in("importlib.resources", {str(root)!r})
        sys.stdout = captured
        try:
            import tesri.sdk
        except ImportError as error:
            failure = [str(error), error.__cause__ is None]
        stand_in("importlib.resources", {missing!r})
        import tesri.sdk
        report(failure=failure, retried=tesri.sdk.__name__)
        """
    )
    text, no_cause = result["failure"]
    assert "Too many levels of symbolic links" in text
    assert text != "initialization failed"
    assert no_cause
    assert result["retried"] == "tesri.sdk"
