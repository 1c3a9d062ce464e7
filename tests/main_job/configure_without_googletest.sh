#!/usr/bin/env bash
# The main job's configure succeeds where neither GoogleTest nor Google Benchmark can be
# found: both are hidden from CMake, which then fails any configure that requires them (shown
# first with the tests on). Configures only, in a temporary folder; needs no network.
set -euo pipefail
source "$(dirname "$0")/../../scripts/main-job.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
hidden=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)

if cmake -S "$repository" --preset linux -B "$scratch/with-tests" "${hidden[@]}" \
    >"$scratch/with-tests.log" 2>&1; then
    echo "FAIL: a configure with the tests found GoogleTest although it was hidden" >&2
    exit 1
fi

if ! configure_main_job "$scratch/main-job" "${hidden[@]}" >"$scratch/main-job.log" 2>&1; then
    cat "$scratch/main-job.log" >&2
    echo "FAIL: the main job's configure needs GoogleTest or Google Benchmark" >&2
    exit 1
fi
echo "The main job configures without GoogleTest and Google Benchmark."
