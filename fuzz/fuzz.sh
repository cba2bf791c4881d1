#!/usr/bin/env bash
# Builds a fuzz target and its seed generator of the project with clang under
# libFuzzer and the address and undefined-behaviour sanitizers, writes a fresh
# seed corpus and fuzzes. Exits non-zero on a crash, a sanitizer report or a
# failed check of the target.
#   bash fuzz/fuzz.sh <name> <fuzz target> <seed generator> <largest input in bytes> <runs>
# where <name> is the folder under fuzz/ that defines both targets.
# A run tries FUZZ_RUNS inputs (default <runs>) drawn from the fixed random
# seed FUZZ_SEED (default 1), so that the test command tries much the same
# inputs each time rather than new ones (the corpus of earlier runs is kept and
# read too). FUZZ_SEED=0 draws a new seed each time; with a larger FUZZ_RUNS
# and FUZZ_SECONDS (the time cap, default 300) that explores further.
# The build lives in build/fuzz: one configuration of the whole project
# (TESRI_BUILD_FUZZERS on, tests and benchmarks off) in which only the named
# targets and what they link are built, every object with the sanitizers. The
# corpus, seeds and crash inputs of <name> are kept in build/fuzz/<name>.
set -euo pipefail

NAME=$1 FUZZER=$2 SEED_MAKER=$3 MAX_LEN=$4 RUNS=${FUZZ_RUNS:-$5}
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ROOT}/build/fuzz"
OUT="${BUILD}/${NAME}"
PYTHON="${PYTHON:-python3}"
CXX="${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}"
CC="${FUZZ_CC:-$(command -v clang-14 || command -v clang)}"
SANITIZERS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

if [[ ! -f "${BUILD}/CMakeCache.txt" ]]; then
  cmake -S "${ROOT}" -B "${BUILD}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="${CXX}" -DCMAKE_C_COMPILER="${CC}" \
    -DCMAKE_CXX_FLAGS="${SANITIZERS} -fsanitize=fuzzer-no-link" \
    -DPython_EXECUTABLE="$(command -v "${PYTHON}")" \
    -Dpybind11_DIR="$("${PYTHON}" -m pybind11 --cmakedir)" \
    -DTESRI_BUILD_FUZZERS=ON -DBUILD_TESTING=OFF -DTESRI_BUILD_BENCH=OFF > /dev/null
fi
cmake --build "${BUILD}" -j 2 --target "${FUZZER}" "${SEED_MAKER}"
BIN="${BUILD}/fuzz/${NAME}"

rm -rf "${OUT}/seeds"
mkdir -p "${OUT}/seeds" "${OUT}/corpus" "${OUT}/artifacts"
"${BIN}/${SEED_MAKER}" "${OUT}/seeds"

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "${OUT}"
"${BIN}/${FUZZER}" -seed="${FUZZ_SEED:-1}" -runs="${RUNS}" -max_total_time="${FUZZ_SECONDS:-300}" \
  -timeout=10 -rss_limit_mb=2048 \
  -max_len="${MAX_LEN}" -print_final_stats=1 -artifact_prefix="${OUT}/artifacts/" \
  "${OUT}/corpus" "${OUT}/seeds"
