#!/usr/bin/env bash
# Builds the Linux programs and runs them on the default simulated machine.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset linux >/dev/null
cmake --build --preset linux --target Velmora >/dev/null
build/linux/game_registration/Velmora -guid:{00000000-0000-0000-0000-000000000001} -none x
