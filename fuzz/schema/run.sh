#!/usr/bin/env bash
# Builds the schema fuzzer (fuzz/build.sh), writes a seed corpus
# of valid envelopes and fuzzes for FUZZ_SECONDS (default 60). Exits non-zero
# on any crash, sanitizer report or clone that fails its checks.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${root}/build/fuzz"
out="${build}/schema"
seconds="${FUZZ_SECONDS:-60}"

bash "${root}/fuzz/build.sh" schema_fuzzer schema_seed_maker

rm -rf "${out}/seeds"
mkdir -p "${out}/seeds" "${out}/corpus" "${out}/artifacts"
"${build}/fuzz/schema/schema_seed_maker" "${out}/seeds"

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
"${build}/fuzz/schema/schema_fuzzer" \
    -max_total_time="${seconds}" \
    -timeout=10 \
    -rss_limit_mb=2048 \
    -max_len=8192 \
    -print_final_stats=1 \
    -artifact_prefix="${out}/artifacts/" \
    "${out}/corpus" "${out}/seeds"
