#!/usr/bin/env bash
# Builds fuzz targets of the project with clang under libFuzzer and the
# address and undefined-behaviour sanitizers, in build/fuzz: one
# configuration of the whole project (TESRI_BUILD_FUZZERS on, tests and
# benchmarks off) in which only the named targets and what they link are
# built. Every object of the code under test carries the sanitizers.
#   bash fuzz/build.sh <target>...
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="${ROOT}/build/fuzz"
PYTHON="${PYTHON:-python3}"
CXX="${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}"
CC="${FUZZ_CC:-$(command -v clang-14 || command -v clang)}"
SANITIZERS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

if [[ ! -f "${OUT}/CMakeCache.txt" ]]; then
  cmake -S "${ROOT}" -B "${OUT}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="${CXX}" -DCMAKE_C_COMPILER="${CC}" \
    -DCMAKE_CXX_FLAGS="${SANITIZERS} -fsanitize=fuzzer-no-link" \
    -DPython_EXECUTABLE="$(command -v "${PYTHON}")" \
    -Dpybind11_DIR="$("${PYTHON}" -m pybind11 --cmakedir)" \
    -DTESRI_BUILD_FUZZERS=ON -DBUILD_TESTING=OFF -DTESRI_BUILD_BENCH=OFF > /dev/null
fi
cmake --build "${OUT}" -j 2 --target "$@"
