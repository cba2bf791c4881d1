#!/usr/bin/env bash
# Builds the schema fuzzer with clang under ASan+UBSan, writes a seed corpus
# of valid envelopes and fuzzes for FUZZ_SECONDS (default 60). Exits non-zero
# on any crash, sanitizer report or clone that fails its checks.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "${here}/../.." && pwd)"
out="${root}/build/fuzz/schema"
seconds="${FUZZ_SECONDS:-60}"
cxx="${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}"

generator=()
if command -v ninja > /dev/null; then
    generator=(-G Ninja)
fi
if [[ ! -f "${out}/CMakeCache.txt" ]]; then
    cmake -S "${here}" -B "${out}" "${generator[@]}" \
        -DCMAKE_CXX_COMPILER="${cxx}" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
fi
cmake --build "${out}" -j 2

rm -rf "${out}/seeds"
mkdir -p "${out}/seeds" "${out}/corpus" "${out}/artifacts"
"${out}/schema_seed_maker" "${out}/seeds"

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
"${out}/schema_fuzzer" \
    -max_total_time="${seconds}" \
    -timeout=10 \
    -rss_limit_mb=2048 \
    -max_len=8192 \
    -print_final_stats=1 \
    -artifact_prefix="${out}/artifacts/" \
    "${out}/corpus" "${out}/seeds"
