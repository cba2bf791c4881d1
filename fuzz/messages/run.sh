#!/usr/bin/env bash
# Fuzzes the device payload decoder (fuzz_payloads.cpp) from a seed corpus of
# the simulator's own messages (seed_corpus.cpp); see fuzz/fuzz.sh.
exec bash "$(dirname "${BASH_SOURCE[0]}")/../fuzz.sh" messages fuzz_payloads payload_seed_corpus 65536 1000000
