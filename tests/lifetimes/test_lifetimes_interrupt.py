"""Ctrl-C during long waits that release the interpreter lock: the wait ends
with KeyboardInterrupt promptly."""

from __future__ import annotations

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


def read_line(process: subprocess.Popen[str], timeout: float) -> str:
    """The next line of the script's output; fails after `timeout` seconds."""
    assert process.stdout is not None
    ready, _, _ = select.select([process.stdout], [], [], timeout)
    assert ready, "the script printed nothing in time"
    return process.stdout.readline()


@pytest.mark.parametrize("name", sorted(WAITS))
def test_ctrl_c_interrupts_a_long_wait(name: str) -> None:
    code = "import time\nimport tesri.vantor as vantor\nimport vandra_sim\n" + textwrap.dedent(
        WAITS[name]) + textwrap.dedent(SCRIPT_END)
    for _ in range(RUNS):
        process = start_python(code)
        try:
            line = ""
            while line.strip() != "waiting":
                line = read_line(process, 30)
                assert line, "the script ended early"
            time.sleep(0.3)  # inside the wait by now
            sent = time.monotonic()
            process.send_signal(signal.SIGINT)
            out, err = process.communicate(timeout=30)
        finally:
            if process.poll() is None:
                process.kill()
                process.communicate()
        assert process.returncode == 0, err[-3000:]
        interrupted = [line for line in out.splitlines() if line.startswith("interrupted ")]
        assert interrupted, out + err[-2000:]
        assert float(interrupted[0].split()[1]) - sent < INTERRUPT_SECONDS
