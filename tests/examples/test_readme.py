"""The README's scripts run as written: every ```python block of README.md in
a fresh interpreter from an empty folder, and the examples' run commands are
the README's."""

from __future__ import annotations

import ast
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
README = ROOT / "README.md"
EXAMPLES = ROOT / "examples"
PYTHON_BLOCK = re.compile(r"^```python\n(.*?)^```$", re.MULTILINE | re.DOTALL)
# What the modules print when a callback raises: the script still exits 0.
CALLBACK_ERRORS = ("Exception occurred during callback", "Error calling", "Traceback")


def python_blocks() -> list[str]:
    return PYTHON_BLOCK.findall(README.read_text(encoding="utf-8"))


BLOCKS = python_blocks()


def block_id(block: str) -> str:
    """The line of the block where it is in the README, as the test's name."""
    text = README.read_text(encoding="utf-8")
    return f"line{text[:text.index(block)].count(chr(10)) + 1}"


def test_the_readme_has_a_script_for_each_generation() -> None:
    assert any("import tesri.sdk" in block and "set_streaming_client_observer" in block for block in BLOCKS)
    assert any("import tesri.vantor" in block and "TesriGen2HttpServer" in block and "create_replay_source" in block
               for block in BLOCKS)


@pytest.mark.parametrize("block", BLOCKS, ids=[block_id(block) for block in BLOCKS])
def test_readme_block_runs_from_an_empty_folder(block: str) -> None:
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    with tempfile.TemporaryDirectory(prefix="tesri-readme-") as temp:
        script, work = Path(temp, "block.py"), Path(temp, "work")
        script.write_text(block, encoding="utf-8")
        work.mkdir()
        result = subprocess.run([sys.executable, str(script)], cwd=work, env=env, capture_output=True, text=True,
                                timeout=120, check=False)
        left = sorted(path.name for path in work.iterdir())
    output = result.stdout + result.stderr
    assert result.returncode == 0, output
    errors = [line for line in output.splitlines() if line.startswith(CALLBACK_ERRORS)]
    assert not errors, f"{len(errors)} callback error lines; the output begins:\n" + "\n".join(output.splitlines()[:40])
    assert left == [], left


@pytest.mark.parametrize("script", sorted(path.name for path in EXAMPLES.glob("*.py")))
def test_example_run_command_is_the_readme_one(script: str) -> None:
    docstring = ast.get_docstring(ast.parse((EXAMPLES / script).read_text(encoding="utf-8"))) or ""
    commands = [line.strip() for line in docstring.splitlines() if f"examples/{script}" in line]
    assert commands, f"{script} shows no run command"
    assert all(command.startswith(f".venv/bin/python examples/{script}") for command in commands), commands
