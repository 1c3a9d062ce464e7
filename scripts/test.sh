#!/usr/bin/env bash
# Builds both programs for Linux (on the simulated machine) and for Windows, then runs every
# test: the Windows unit tests under Wine first, then the Linux tests, whose end-to-end part
# also compares the Windows executables' console output with the Linux ones, and last the
# Linux tests once more built with clang's address and undefined-behaviour sanitizers, where
# any report fails the test that caused it.
set -euo pipefail
cd "$(dirname "$0")/.."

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
