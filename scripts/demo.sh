#!/usr/bin/env bash
# Sets up (scripts/setup.sh), then runs the demo against a simulated device.
# Arguments go to examples/demo.py (--help lists them).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
. scripts/setup.sh
echo "==> Running examples/demo.py"
# Unbuffered, so that each second of the demo shows as it happens, also in a pipe.
exec "$PYTHON" -u examples/demo.py "$@"
