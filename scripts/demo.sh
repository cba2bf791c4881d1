#!/usr/bin/env bash
# Sets up (scripts/setup.sh), then runs the demo against a simulated device.
# Arguments go to examples/demo.py (--help lists them).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
. scripts/setup.sh
echo "==> Running examples/demo.py"
exec "$PYTHON" examples/demo.py "$@"
