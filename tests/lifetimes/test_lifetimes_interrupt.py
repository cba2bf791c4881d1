"""Ctrl-C during long waits that release the interpreter lock: the wait ends
with KeyboardInterrupt promptly."""

from __future__ import annotations

import os
import select
import signal
import subprocess
import textwrap
import time

import pytest

from support import start_python

RUNS = 3
# Time allowed from the signal to the KeyboardInterrupt in the script.
INTERRUPT_SECONDS = 1.0

WAITS = {
    "server_join": """
        config = vantor.HttpServerConfig()
        config.use_ssl = False
        config.address = "127.0.0.1"
        config.port = 0
        waiting = vantor.TesriGen2HttpServer(config, lambda: None)
        wait = waiting.join
        """,
    "simulated_stream_wait": """
        sdi = vantor.StreamDataInterface(False)
        waiting = vandra_sim.streams.start(sdi, seconds=120.0, realtime=True)
        wait = lambda: waiting.wait(120.0)
        """,
}

SCRIPT_END = """
    print("waiting", flush=True)
    try:
        wait()
        print("returned", flush=True)
    except KeyboardInterrupt:
        print("interrupted", time.monotonic(), flush=True)
    """


def read_until_line(process: subprocess.Popen[str], expected: str, timeout: float) -> str:
    """Reads the script's output straight from its pipe until a line equal to
    `expected`; returns what followed it. Reading the pipe itself rather than
    through its buffered text wrapper keeps select() true to what is unread."""
    assert process.stdout is not None
    fd = process.stdout.fileno()
    seen = b""
    deadline = time.monotonic() + timeout
    while True:
        head, newline, rest = seen.partition(expected.encode() + b"\n")
        if newline and (not head or head.endswith(b"\n")):
            return rest.decode()
        remaining = deadline - time.monotonic()
        ready, _, _ = select.select([fd], [], [], max(remaining, 0))
        assert ready, f"the script printed no {expected!r} line in time: {seen!r}"
        chunk = os.read(fd, 65536)
        assert chunk, f"the script ended early: {seen!r}"
        seen += chunk


@pytest.mark.parametrize("name", sorted(WAITS))
def test_ctrl_c_interrupts_a_long_wait(name: str) -> None:
    code = "import time\nimport tesri.vantor as vantor\nimport vandra_sim\n" + textwrap.dedent(
        WAITS[name]) + textwrap.dedent(SCRIPT_END)
    for _ in range(RUNS):
        # The script ends with its server or stream still referenced.
        process = start_python(code, exits_with_threads=True)
        try:
            after = read_until_line(process, "waiting", 30)
            time.sleep(0.3)  # inside the wait by now
            sent = time.monotonic()
            process.send_signal(signal.SIGINT)
            out, err = process.communicate(timeout=30)
            out = after + out
        finally:
            if process.poll() is None:
                process.kill()
                process.communicate()
        assert process.returncode == 0, err[-3000:]
        interrupted = [line for line in out.splitlines() if line.startswith("interrupted ")]
        assert interrupted, out + err[-2000:]
        assert float(interrupted[0].split()[1]) - sent < INTERRUPT_SECONDS
