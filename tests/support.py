"""Helpers every test area shares: bounded waits, a runner for fresh
interpreters, and checks that records and observers of both modules share.
Each test folder keeps only the helpers of its own area."""

from __future__ import annotations

import gc
import os
import subprocess
import sys
import time
import weakref
from collections.abc import Callable, Mapping
from typing import IO, Any

import pytest

# The bound of a wait: a wait whose condition comes true ends at once, so the
# bound only says how long a failing test takes. It is generous because the
# sanitizer runs on a busy machine are ten times slower than a plain run (a
# simulated stream then delivers about 160 IMU samples a second, not 2,000).
WAIT_SECONDS = 60.0


# Source of a function for scripts run with run_python or start_python that
# import tesri.vantor as vantor: a plain-HTTP streaming server configuration
# on a free loopback port.
SERVER_CONFIG_SOURCE = """
def server_config():
    config = vantor.HttpServerConfig()
    config.use_ssl = False
    config.address = "127.0.0.1"
    config.port = 0
    return config
"""


# The start of scripts that report how their memory grows: `peak_kib()`, the
# peak resident size so far in KiB, and `config`, a one-thread plain-HTTP
# streaming server configuration on a free loopback port.
MEMORY_SCRIPT_START = """
import sys, tesri.vantor as vantor, vandra_sim

def peak_kib():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM"))

config = vantor.HttpServerConfig()
config.address, config.port, config.use_ssl, config.threads = "127.0.0.1", 0, False, 1
"""


def tagged_line(stream: IO[str], tag: str) -> int:
    """The number of a child's next output line that starts with `tag`."""
    while line := stream.readline():
        if line.startswith(tag + " "):
            return int(line.split()[1])
    raise AssertionError(f"no {tag} line")


def wait_until(predicate: Callable[[], bool], timeout: float = WAIT_SECONDS, interval: float = 0.01) -> bool:
    """Polls `predicate` until it holds or the deadline passes; the result of
    a last call after the deadline decides."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(interval)
    return predicate()


def _python_command(code: str) -> list[str]:
    """The command that runs `code` in a fresh interpreter. A process started
    with SIGINT ignored (as `nohup bash scripts/test.sh &` starts the test
    command) passes that on to its children, and an interpreter started so
    never turns SIGINT into KeyboardInterrupt: `env --default-signal=INT`
    starts each child with the default handling a script run from a terminal
    has, whatever the test command was started with."""
    return ["env", "--default-signal=INT", sys.executable, "-c", code]


def _child_env(env: Mapping[str, str] | None, exits_with_threads: bool = False) -> dict[str, str]:
    child_env = dict(os.environ)
    child_env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    # Objects still referenced when the interpreter exits are never destroyed,
    # so the threads of a client or a replay that a script leaves running on
    # purpose are never joined: ThreadSanitizer's thread-leak reports are off
    # for such a script alone.
    if exits_with_threads and "TSAN_OPTIONS" in child_env:
        child_env["TSAN_OPTIONS"] += ":report_thread_leaks=0"
    if env is not None:
        child_env.update(env)
    return child_env


def run_python(code: str, timeout: float = 120.0, env: Mapping[str, str] | None = None,
               exits_with_threads: bool = False) -> subprocess.CompletedProcess[str]:
    """Runs `code` in a fresh interpreter with this session's import path and
    the given extra environment variables; output is captured as text.
    `exits_with_threads` says that the script ends on purpose while objects
    of the library still run threads."""
    return subprocess.run(_python_command(code), capture_output=True, text=True, timeout=timeout,
                          env=_child_env(env, exits_with_threads), check=False)


def start_python(code: str, env: Mapping[str, str] | None = None,
                 exits_with_threads: bool = False) -> subprocess.Popen[str]:
    """Starts `code` in a fresh interpreter like run_python, without waiting:
    its standard output and error are pipes of text. The caller ends it."""
    return subprocess.Popen(_python_command(code), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, env=_child_env(env, exits_with_threads))


def assert_assignment_refused(instance: object, attribute: str, value: object, error: type[Exception],
                              match: str | None = None) -> None:
    """Assigning `value` to `attribute` raises `error` (with a message that
    matches `match`) and leaves the attribute as it was."""
    before = getattr(instance, attribute)
    with pytest.raises(error, match=match):
        setattr(instance, attribute, value)
    assert getattr(instance, attribute) == before


def assert_replaced_are_collected(install: Callable[[Any], None], make: Callable[[], Any],
                                  count: int = 50) -> weakref.ref[Any]:
    """Installs `count` new objects one after another; every replaced one is
    collected and the last one is kept. Returns a weak reference to it."""
    alive = []
    for _ in range(count):
        instance = make()
        install(instance)
        alive.append(weakref.ref(instance))
        del instance
    assert wait_until(lambda: gc.collect() >= 0 and all(ref() is None for ref in alive[:-1]))
    assert alive[-1]() is not None  # the installer still holds the last one
    return alive[-1]
