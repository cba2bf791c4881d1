#!/usr/bin/env bash
# Main job: set up, then run the demo against a simulated device.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec "${PYTHON:-python3}" examples/demo.py "$@"
