"""The modules load in the main interpreter only, and say so: imported in a
subinterpreter each one raises ImportError at once instead of waiting for
ever. In the main interpreter all of them share one layer for calling Python
from library threads (one gate, one exit sequence, one grace period)."""

from __future__ import annotations

import textwrap

import pytest

from support import run_python

MODULES = ["tesri.sdk", "tesri.vantor", "vandra_sim", "velkin_tools.core.data_provider"]


@pytest.mark.parametrize("module", MODULES)
def test_import_in_a_subinterpreter_is_refused(module: str) -> None:
    pytest.importorskip("_xxsubinterpreters")
    code = textwrap.dedent(
        f"""
        import _xxsubinterpreters as interpreters
        interpreter = interpreters.create()
        try:
            interpreters.run_string(interpreter, "import {module}")
            print("imported", flush=True)
        except interpreters.RunFailedError as error:
            print("refused:", error, flush=True)
        interpreters.destroy(interpreter)
        """
    )
    result = run_python(code, timeout=60)
    assert result.returncode == 0, result.stderr[-3000:]
    assert result.stdout.startswith("refused: ") and "ImportError" in result.stdout, result.stdout + result.stderr[-2000:]
    assert "subinterpreter" in result.stdout and "main interpreter" in result.stdout, result.stdout


def test_the_modules_share_one_threads_layer() -> None:
    code = textwrap.dedent(
        """
        import os
        import tesri, tesri.sdk, tesri.vantor, vandra_sim
        with open("/proc/self/maps") as maps:
            loaded = {line.split()[-1] for line in maps if line.rstrip().endswith("/libtesri_python_threads.so")}
        for path in sorted(loaded):
            print("loaded", path, flush=True)
        print("package", os.path.realpath(os.path.dirname(tesri.__file__)), flush=True)
        """
    )
    result = run_python(code, timeout=60)
    assert result.returncode == 0, result.stderr[-3000:]
    lines = [line.split(" ", 1) for line in result.stdout.splitlines()]
    loaded = [path for kind, path in lines if kind == "loaded"]
    package = [path for kind, path in lines if kind == "package"]
    assert len(loaded) == 1, result.stdout
    assert loaded[0].startswith(package[0] + "/"), result.stdout
