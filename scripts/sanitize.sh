#!/usr/bin/env bash
# Builds the SDK under a sanitizer and runs the tests of the threading-heavy
# areas under it:
#   bash scripts/sanitize.sh address|thread build    # configure and build build/<name>
#   bash scripts/sanitize.sh address|thread ctest    # the C++ tests
#   bash scripts/sanitize.sh address|thread pytest   # the Python tests of streams,
#                                                    # transports and observers
# "address" is AddressSanitizer with UndefinedBehaviorSanitizer, "thread" is
# ThreadSanitizer. The build has no benchmarks (the fuzzers build apart) and
# uses ccache. It is a unity build: the sources of a target compile in
# batches, so the heavy headers (pybind11, Eigen, the library's) are parsed
# once per batch, which takes about half the time of one compiler run per
# source. Every report fails the run; the only suppressions are those of
# tests/sanitizer_suppressions.txt, each with its reason.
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

# Options shared by the C++ and Python runs: every report, with its whole
# stack, goes to a file under build/<name>/reports that the step shows at its
# end (a test runner that captures the output of its tests would lose the
# report of a process that the report ends). A memory error and undefined
# behaviour end their process (halt_on_error: the build leaves the checks of
# undefined behaviour recoverable, because the runtime applies no suppression
# to a check built unrecoverable); data races are reported and the run goes
# on, so that one run shows them all.
# GCC 12's UndefinedBehaviorSanitizer runtime ignores its log_path when
# AddressSanitizer's runtime is loaded too, and writes to standard error: the
# Python runs route it with scripts/ubsan_report_path.c, and the C++ run's
# output (which ctest shows for each failing test) is searched for its
# reports.
reports=$PWD/$build/reports
mkdir -p "$reports"
symbolizer=$(command -v llvm-symbolizer || true)
common="log_exe_name=1${symbolizer:+:external_symbolizer_path=$symbolizer}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$(suppressions undefined):log_path=$reports/ubsan:$common"
export ASAN_OPTIONS="detect_stack_use_after_return=0:strict_init_order=1:log_path=$reports/asan:$common"
export LSAN_OPTIONS="suppressions=$(suppressions leak)"
export TSAN_OPTIONS="second_deadlock_stack=1:suppressions=$(suppressions thread):log_path=$reports/tsan:$common"

# Shows the reports the step's processes wrote and fails when there are any.
show_reports() {
  local status=$1 found=0 report
  for report in "$reports"/*; do
    [ -e "$report" ] || continue
    found=1
    echo "== sanitizer report $report"
    cat "$report"
  done
  if ((found)); then
    echo "sanitizer reports: $(ls "$reports" | wc -l)"
    return 1
  fi
  return "$status"
}

case "$step" in
  build)
    # RelWithDebInfo: pybind11_add_module strips the modules of a Release
    # build, and stacks through the bindings would have no names.
    cmake -S . -B "$build" -G Ninja -Dpybind11_DIR="$($PYTHON -m pybind11 --cmakedir)" \
      -DPython_EXECUTABLE="$(command -v "$PYTHON")" -DTESRI_SANITIZE="$sanitizer" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESRI_BUILD_BENCH=OFF -DBUILD_TESTING=ON \
      -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 >/dev/null
    cmake --build "$build" -j "$JOBS"
    if [ "$sanitizer" = address ]; then
      cc -shared -fPIC -O2 -Wall -Werror -o "$build/ubsan_report_path.so" scripts/ubsan_report_path.c -ldl
    fi
    ;;
  ctest)
    rm -f "$reports"/*
    status=0
    ctest --test-dir "$build" --output-on-failure -j "$JOBS" 2>&1 | tee "$build/ctest.log" || status=$?
    # UndefinedBehaviorSanitizer's reports, written to standard error, each
    # start with "<file>:<line>:<column>: runtime error:".
    if grep -qE ':[0-9]+:[0-9]+: runtime error: ' "$build/ctest.log"; then
      grep -E -A 40 ':[0-9]+:[0-9]+: runtime error: ' "$build/ctest.log" >"$reports/ubsan.ctest"
    fi
    show_reports "$status"
    ;;
  pytest)
    # The interpreter is not built with the sanitizer: its runtime must be
    # loaded first. Leak checking is off for the interpreter: it does not free
    # its own objects at exit, and pybind11 keeps its internals to the end on
    # purpose; the C++ tests check for leaks.
    # The runtime is preloaded into the interpreter itself (not into a wrapper
    # script that starts it), together with the C++ library, whose exception
    # functions AddressSanitizer must find when it starts; Python allocates
    # with malloc so that the sanitizer sees its objects too.
    interpreter=$("$PYTHON" -c 'import sys; print(sys.executable)')
    # Thread leaks are reported: a test whose script exits on purpose with a
    # device client or a replay still referenced (objects alive when the
    # interpreter exits are never destroyed, so their threads are never
    # joined) turns them off for that script alone (tests/support.py).
    preload="$(gcc -print-file-name="$runtime") $(gcc -print-file-name=libstdc++.so.6)"
    if [ "$sanitizer" = address ]; then
      ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"
      # The UndefinedBehaviorSanitizer runtime is loaded from the start, so
      # that its reports can be routed to a file before any module loads.
      preload="$preload $(gcc -print-file-name=libubsan.so.1) $PWD/$build/ubsan_report_path.so"
      export TESRI_UBSAN_LOG_PATH="$reports/ubsan"
    fi
    rm -f "$reports"/*
    status=0
    LD_PRELOAD="$preload" PYTHONPATH="$PWD/$build/python" PYTHONMALLOC=malloc \
      "$interpreter" -m pytest -q -p no:cacheprovider --timeout=600 \
      tests/streams tests/transports tests/lifetimes tests/sdk/test_sdk_observer.py tests/sdk/test_sdk_drop_reports.py tests/vantor/test_vantor_observer.py \
      || status=$?
    show_reports "$status"
    ;;
  *) echo "unknown step '$step': build, ctest or pytest" >&2; exit 2 ;;
esac
