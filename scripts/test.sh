#!/usr/bin/env bash
# Builds both programs for Linux (on the simulated machine) and for Windows, then runs every
# test: the Windows unit tests under Wine first, then the Linux tests, whose end-to-end part
# also compares the Windows executables' console output with the Linux ones, then the Linux
# tests once more built with clang's address and undefined-behaviour sanitizers, where any
# report fails the test that caused it, and last the fuzz targets (clang, libFuzzer) over their
# seed corpora and for 10 seconds each on fresh input.
#
# It sets itself up as the main job does: as root on a Debian host it first installs whichever
# of the build and test packages (scripts/packages.sh) is missing; otherwise it names them and
# stops.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
install_missing_packages "${build_packages[@]}" "${test_packages[@]}"

cmake --preset windows
cmake --build --preset windows
cmake --preset linux
cmake --build --preset linux

ctest --preset windows
ctest --preset linux

# The sanitizers' options are in the environment, so every program a test starts (the
# programs, the winsim command) stops at its first report and fails the test too; a leak is
# a report as well.
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize

cmake --preset fuzz
cmake --build --preset fuzz
bash scripts/run-fuzzers.sh 10
