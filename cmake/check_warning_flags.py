"""Checks that every source of the project compiles with the warning flags
(and -Werror when asked): a target added without tesri_warnings() fails.

    check_warning_flags.py <compile_commands.json> <source dir> <ON|OFF>
"""

from __future__ import annotations

import json
import shlex
import sys
from pathlib import Path


def main() -> int:
    commands, source_dir, werror = Path(sys.argv[1]), Path(sys.argv[2]).resolve(), sys.argv[3] == "ON"
    wanted = {"-Wall", "-Wextra"} | ({"-Werror"} if werror else set())
    missing = []
    for entry in json.loads(commands.read_text()):
        source = Path(entry["directory"], entry["file"]).resolve()
        if source_dir not in source.parents:
            continue
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        lacking = wanted - set(arguments)
        if lacking:
            missing.append(f"{source.relative_to(source_dir)}: {' '.join(sorted(lacking))}")
    print("\n".join(missing) if missing else "every source compiles with " + " ".join(sorted(wanted)))
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
