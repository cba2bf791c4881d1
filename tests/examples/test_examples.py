"""The example scripts as a newcomer runs them: from any folder, with output
that fits 100 columns, and files only where they say."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
LINE_WIDTH = 100
NAMING_PREFIXES = ("The recording stays in", "Downloaded")


def run_example(script: str, *args: str, cwd: Path) -> subprocess.CompletedProcess[str]:
    """Runs an example in a fresh interpreter with this session's import path."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    return subprocess.run([sys.executable, str(EXAMPLES / script), *args], cwd=cwd, env=env,
                          capture_output=True, text=True, timeout=120, check=False)


def named_path(output: str, prefix: str) -> Path:
    """The path printed after `prefix` on a line of its own."""
    match = re.search(rf"^{re.escape(prefix)} (\S+)$", output, re.MULTILINE)
    assert match, f"no line starting with {prefix!r} in:\n{output}"
    return Path(match.group(1))


@pytest.mark.parametrize("script, args", [
    ("demo.py", ()),
    ("gen1_stream.py", ("1",)),
    ("gen2_stream.py", ("1",)),
    ("gen2_record.py", ("--seconds", "0.3")),
])
def test_example_runs_anywhere_fits_the_width_and_writes_nothing_beside_it(
        script: str, args: tuple[str, ...], tmp_path: Path) -> None:
    result = run_example(script, *args, cwd=tmp_path)
    # Files the example names, in the temporary folder it made for them.
    named = [named_path(result.stdout, prefix) for prefix in NAMING_PREFIXES
             if re.search(rf"^{prefix} ", result.stdout, re.MULTILINE)]
    try:
        assert result.returncode == 0, result.stdout + result.stderr
        wide = [line for line in result.stdout.splitlines() if len(line) > LINE_WIDTH]
        assert not wide, "\n".join(wide)
        assert all(path.is_file() for path in named), named
        assert list(tmp_path.iterdir()) == []
    finally:
        for path in named:
            if path.parent.name.startswith("tesri-"):
                shutil.rmtree(path.parent, ignore_errors=True)


@pytest.mark.parametrize("script, args, prefix", [
    ("demo.py", (), "The recording stays in"),
    ("gen2_record.py", ("--seconds", "0.3"), "Downloaded"),
])
def test_example_writes_the_file_it_names_into_the_output_folder(
        script: str, args: tuple[str, ...], prefix: str, tmp_path: Path) -> None:
    work, output = tmp_path / "work", tmp_path / "given" / "output"
    work.mkdir()
    result = run_example(script, *args, "--output", str(output), cwd=work)
    assert result.returncode == 0, result.stdout + result.stderr
    path = named_path(result.stdout, prefix)
    assert path.parent == output.resolve() and path.suffix == ".brell"
    assert path.is_file() and path.stat().st_size > 0
    assert list(work.iterdir()) == []
