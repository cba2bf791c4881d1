#!/usr/bin/env bash
# Sets up (scripts/setup.sh), then runs every test: the C++ tests (ctest), the
# Python tests (pytest, against the installed package), the C++ tests and the
# threading-heavy Python tests under the address and thread sanitizers, and
# the bounded fuzz runs. Every step runs even when an earlier one failed; the
# last lines name each failing step with its log, the last line adds them all
# up as "N passed, M failed", and the exit status is non-zero when anything
# failed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

PASSED=0
FAILED=0
FAILED_STEPS=()
LOGS=build/test-logs

# A set-up that stops (its error shown above) counts as one failure; a new
# compiler warning in the project's code stops it.
trap 'echo "== set-up FAILED (its error is shown above)"; echo "0 passed, 1 failed"' EXIT
TESRI_WERROR=ON
. scripts/setup.sh
trap - EXIT
# ctest comes with the cmake package of the environment; an interpreter that
# keeps its scripts elsewhere falls back to the one on PATH.
CTEST=$TOOLS_BIN/ctest
[[ -x $CTEST ]] || CTEST=$(command -v ctest || echo ctest)
mkdir -p "$LOGS"

# step KIND LABEL COMMAND...
# Runs COMMAND, keeps its output in build/test-logs/LABEL.log and adds its
# results to the totals:
#   ctest   the counts of ctest's closing line; shown: failures and the summary;
#   pytest  the counts of pytest's closing line; shown: all of pytest's output;
#   check   the command is one test, passed when it exits 0; shown on failure.
# A runner that fails without a count of failures (a crash, a build error)
# adds one failure.
step() {
  local kind=$1 label=$2 log passed=0 failed=0 rc=0 line
  shift 2
  log=$LOGS/${label//[^A-Za-z0-9._-]/_}.log
  echo "== $label"
  case $kind in
    ctest)
      "$@" 2>&1 | tee "$log" | { grep -vE '^ *Start +[0-9]+: | Passed +[0-9.]+ sec$' || true; } || rc=$?
      # "100% tests passed out of 431" or "99% tests passed, 2 tests failed out of 431"
      line=$(grep -E '^[0-9]+% tests passed.* out of [0-9]+' "$log" | tail -n 1 || true)
      if [[ $line =~ out\ of\ ([0-9]+) ]]; then
        passed=${BASH_REMATCH[1]}
        [[ $line =~ ([0-9]+)\ tests?\ failed ]] && failed=${BASH_REMATCH[1]}
        passed=$((passed - failed))
      fi
      ;;
    pytest)
      "$@" 2>&1 | tee "$log" || rc=$?
      # "2 failed, 1234 passed, 3 skipped, 1 error in 56.78s"
      line=$(grep -E '[0-9]+ (passed|failed|errors?)' "$log" | grep -E ' in [0-9.]+s' | tail -n 1 || true)
      [[ $line =~ ([0-9]+)\ passed ]] && passed=${BASH_REMATCH[1]}
      [[ $line =~ ([0-9]+)\ failed ]] && failed=${BASH_REMATCH[1]}
      [[ $line =~ ([0-9]+)\ errors? ]] && failed=$((failed + BASH_REMATCH[1]))
      ;;
    check)
      "$@" >"$log" 2>&1 || rc=$?
      ((rc == 0)) && passed=1 || tail -n 30 "$log"
      ;;
  esac
  ((rc == 0 || failed > 0)) || failed=1
  # A runner that was cut off mid-line (pytest's dots) ends its line here.
  if [[ ($kind != check || rc -ne 0) && -s $log && -n $(tail -c 1 "$log") ]]; then echo; fi
  PASSED=$((PASSED + passed))
  FAILED=$((FAILED + failed))
  if ((failed)); then
    echo "== $label FAILED: $failed failing, $passed passing (exit status $rc; log $log)"
    FAILED_STEPS+=("$label: $failed failing (log $log)")
  else
    echo "== $label ok: $passed passing (log $log)"
  fi
}

step ctest "ctest" "$CTEST" --test-dir build/wheel --output-on-failure -j "$(nproc)"
step pytest "pytest" "$PYTHON" -m pytest -q -p no:cacheprovider --timeout=300 tests
# The C++ tests and the Python tests of the threading-heavy areas under
# AddressSanitizer with UndefinedBehaviorSanitizer, then under
# ThreadSanitizer, each from a build folder of its own (build/asan,
# build/tsan; see scripts/sanitize.sh).
for sanitizer in address thread; do
  step check "$sanitizer sanitizer build" bash scripts/sanitize.sh "$sanitizer" build
  step ctest "$sanitizer sanitizer ctest" bash scripts/sanitize.sh "$sanitizer" ctest
  step pytest "$sanitizer sanitizer pytest" bash scripts/sanitize.sh "$sanitizer" pytest
done
for fuzz in fuzz/*/run.sh; do
  if [[ -e $fuzz ]]; then step check "$fuzz" bash "$fuzz"; fi
done

if ((${#FAILED_STEPS[@]})); then
  echo "Failed steps:"
  printf '  %s\n' "${FAILED_STEPS[@]}"
fi
echo "$PASSED passed, $FAILED failed"
((FAILED == 0))
