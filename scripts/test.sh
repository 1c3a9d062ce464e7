#!/usr/bin/env bash
# Builds both programs for Linux (on the simulated machine) and for Windows, then runs every
# test: the Windows unit tests under Wine first, then the Linux tests, whose end-to-end part
# also compares the Windows executables' console output with the Linux ones. Last the fuzz
# targets (clang, libFuzzer) run over their seed corpora and for 10 seconds each on fresh
# input.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset windows
cmake --build --preset windows
cmake --preset linux
cmake --build --preset linux

ctest --preset windows
ctest --preset linux

cmake --preset fuzz
cmake --build --preset fuzz
bash scripts/run-fuzzers.sh 10
