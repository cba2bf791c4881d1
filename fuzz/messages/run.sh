#!/usr/bin/env bash
# Builds the payload-decoder fuzz target (fuzz/build.sh), writes a seed corpus
# of valid messages and fuzzes for FUZZ_SECONDS (default 60). Exits non-zero
# when the fuzzer finds a crash.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${ROOT}/build/fuzz"
OUT="${BUILD}/messages"
SECONDS_TO_RUN="${FUZZ_SECONDS:-60}"

bash "${ROOT}/fuzz/build.sh" fuzz_payloads payload_seed_corpus
mkdir -p "${OUT}/seeds" "${OUT}/corpus"
"${BUILD}/fuzz/messages/payload_seed_corpus" "${OUT}/seeds"

cd "${OUT}"
"${BUILD}/fuzz/messages/fuzz_payloads" -max_total_time="${SECONDS_TO_RUN}" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 \
  "${OUT}/corpus" "${OUT}/seeds"
