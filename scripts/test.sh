#!/usr/bin/env bash
# Builds both programs for Linux (on the simulated machine) and for Windows, then runs every
# test: the Windows unit tests under Wine first, then the Linux tests, whose end-to-end part
# also compares the Windows executables' console output with the Linux ones.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset windows
cmake --build --preset windows
cmake --preset linux
cmake --build --preset linux

ctest --preset windows
ctest --preset linux
