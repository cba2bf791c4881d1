#!/usr/bin/env bash
# Builds the SDK under a sanitizer and runs the tests of the threading-heavy
# areas under it:
#   bash scripts/sanitize.sh address|thread build    # configure and build build/<name>
#   bash scripts/sanitize.sh address|thread ctest    # the C++ tests
#   bash scripts/sanitize.sh address|thread pytest   # the Python tests of streams,
#                                                    # transports and observers
# "address" is AddressSanitizer with UndefinedBehaviorSanitizer, "thread" is
# ThreadSanitizer. The build has no benchmarks (the fuzzers build apart) and
# uses ccache. Every report fails the run; the only suppressions are those of
# tests/sanitizer_suppressions.txt, for stacks that lie wholly inside the
# Python interpreter.
set -euo pipefail
cd "$(dirname "$0")/.."

sanitizer=${1:?"usage: $0 address|thread build|ctest|pytest"}
step=${2:?"usage: $0 address|thread build|ctest|pytest"}
case "$sanitizer" in
  address) build=build/asan; runtime=libasan.so ;;
  thread) build=build/tsan; runtime=libtsan.so ;;
  *) echo "unknown sanitizer '$sanitizer': address or thread" >&2; exit 2 ;;
esac
PYTHON=${PYTHON:-python3}
JOBS=${SANITIZE_JOBS:-$(nproc)}

# Writes one section ("[thread]", "[leak]", ...) of the suppression file into a
# file of the sanitizer's own format and prints its path.
suppressions() {
  local section=$1 out="$build/$1.supp"
  awk -v want="[$section]" '
    /^\[.*\]$/ { inside = ($0 == want); next }
    inside && !/^[[:space:]]*(#|$)/ { print }
  ' tests/sanitizer_suppressions.txt >"$out"
  echo "$PWD/$out"
}

# Options shared by the C++ and Python runs: stop at the first report, with
# its whole stack.
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$(suppressions undefined)"
export ASAN_OPTIONS="abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0:strict_init_order=1"
export LSAN_OPTIONS="suppressions=$(suppressions leak)"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$(suppressions thread)"

case "$step" in
  build)
    cmake -S . -B "$build" -G Ninja -Dpybind11_DIR="$($PYTHON -m pybind11 --cmakedir)" \
      -DPython_EXECUTABLE="$(command -v "$PYTHON")" -DTESRI_SANITIZE="$sanitizer" \
      -DTESRI_BUILD_BENCH=OFF -DBUILD_TESTING=ON >/dev/null
    cmake --build "$build" -j "$JOBS"
    ;;
  ctest)
    ctest --test-dir "$build" --output-on-failure -j "$JOBS"
    ;;
  pytest)
    # The interpreter is not built with the sanitizer: its runtime must be
    # loaded first. Leak checking is off for the interpreter: it does not free
    # its own objects at exit, and pybind11 keeps its internals to the end on
    # purpose; the C++ tests check for leaks.
    # The runtime is preloaded into the interpreter itself (not into a wrapper
    # script that starts it), and Python allocates with malloc so that the
    # sanitizer sees its objects too.
    interpreter=$("$PYTHON" -c 'import sys; print(sys.executable)')
    if [ "$sanitizer" = address ]; then ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"; fi
    LD_PRELOAD=$(gcc -print-file-name="$runtime") PYTHONPATH="$PWD/$build/python" PYTHONMALLOC=malloc \
      "$interpreter" -m pytest -q -p no:cacheprovider --timeout=600 \
      tests/streams tests/transports tests/sdk/test_sdk_observer.py tests/vantor/test_vantor_observer.py
    ;;
  *) echo "unknown step '$step': build, ctest or pytest" >&2; exit 2 ;;
esac
