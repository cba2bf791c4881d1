#!/usr/bin/env bash
# Fuzzes the schema verifiers and clone builders (schema_fuzzer.cpp) from a
# seed corpus of valid envelopes (make_seeds.cpp); see fuzz/fuzz.sh.
exec bash "$(dirname "${BASH_SOURCE[0]}")/../fuzz.sh" schema schema_fuzzer schema_seed_maker 8192 300000
