#!/usr/bin/env bash
# Sets up, then runs every test: the C++ tests (ctest), the Python tests
# (pytest, from outside the source tree so the installed package is used) and
# the bounded fuzz runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
PYTHON=${PYTHON:-python3}

ctest --test-dir build/wheel --output-on-failure -j "$(nproc)"
$PYTHON -m pytest -q -p no:cacheprovider --timeout=300 tests
for fuzz in fuzz/*/run.sh; do
  [ -e "$fuzz" ] || continue
  echo "== $fuzz"
  bash "$fuzz"
done
