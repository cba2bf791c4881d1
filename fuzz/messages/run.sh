#!/usr/bin/env bash
# Builds the payload-decoder fuzz target with libFuzzer (clang 14, address and
# undefined-behaviour sanitizers) into build/fuzz/messages, writes a seed
# corpus of valid messages and fuzzes for FUZZ_SECONDS (default 60).
# Exits non-zero when the fuzzer finds a crash.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
OUT="${ROOT}/build/fuzz/messages"
SECONDS_TO_RUN="${FUZZ_SECONDS:-60}"
CXX="${FUZZ_CXX:-clang++-14}"

mkdir -p "${OUT}/generated" "${OUT}/seeds" "${OUT}/corpus"
flatc --cpp --scoped-enums -o "${OUT}/generated" "${ROOT}/platform/vandra/schema/device_payloads.fbs"

INCLUDES=(
  -I"${ROOT}/platform/vandra/src"
  -I"${ROOT}/platform/vandra/include"
  -I"${ROOT}/platform/velkin_tools/include"
  -I"${OUT}/generated"
  -I/usr/include/eigen3
)
LIBRARY_SOURCES=(
  "${ROOT}/platform/vandra/src/streams/payload_codec.cpp"
  "${ROOT}/platform/vandra/src/streams/calibration_json.cpp"
  "${ROOT}/platform/vandra/src/velkin/device_calibration_json.cpp"
)
COMMON=(-std=c++17 -g -O1 -DNDEBUG "${INCLUDES[@]}")

# True when $1 is missing or older than any input of the build.
stale() {
  local target="$1" input
  [[ -e "${target}" ]] || return 0
  for input in "${ROOT}"/platform/vandra/src/streams/* "${ROOT}"/platform/vandra/src/velkin/* \
               "${ROOT}"/platform/vandra/schema/* \
               "${ROOT}"/platform/velkin_tools/include/velkin/tools/*/* "${ROOT}"/fuzz/messages/*.cpp; do
    [[ "${input}" -nt "${target}" ]] && return 0
  done
  return 1
}

# The seed generator (the simulator's own messages, no sanitizers) and the
# fuzz target build side by side.
pids=()
if stale "${OUT}/seed_corpus"; then
  "${CXX}" "${COMMON[@]}" -o "${OUT}/seed_corpus" \
    "${ROOT}/fuzz/messages/seed_corpus.cpp" \
    "${ROOT}/platform/vandra/src/streams/simulated_messages.cpp" "${LIBRARY_SOURCES[@]}" &
  pids+=($!)
fi
if stale "${OUT}/fuzz_payloads"; then
  "${CXX}" "${COMMON[@]}" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -o "${OUT}/fuzz_payloads" "${ROOT}/fuzz/messages/fuzz_payloads.cpp" "${LIBRARY_SOURCES[@]}" &
  pids+=($!)
fi
for pid in "${pids[@]}"; do
  wait "${pid}"
done
"${OUT}/seed_corpus" "${OUT}/seeds"

cd "${OUT}"
"${OUT}/fuzz_payloads" -max_total_time="${SECONDS_TO_RUN}" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 \
  "${OUT}/corpus" "${OUT}/seeds"
