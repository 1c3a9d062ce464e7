#!/usr/bin/env bash
# Runs the fuzz targets built by the fuzz preset (build/fuzz): each first over its seed corpus,
# fuzz/corpus/<target>/, then on fresh input for SECONDS (10 unless given), two targets at a
# time. A crash, a sanitizer report or a broken check fails the run, and the input that caused
# it is saved beside the seeds (crash-<hash>, leak-..., timeout-...): committed, it stays a
# test.
#
#     bash scripts/run-fuzzers.sh [SECONDS [TARGET...]]
#
# Inputs that reach new code are kept in build/fuzz/runs/<target>/corpus, not in the seed
# corpus. Each run starts from the seeds alone, so that its time stays bounded, unless
# FUZZ_KEEP_CORPUS=1 is set: then it goes on from what earlier runs kept.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-10}
shift || true
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
    for corpus in fuzz/corpus/*/; do
        targets+=("$(basename "$corpus")")
    done
fi

runs=build/fuzz/runs
export UBSAN_OPTIONS=print_stacktrace=1

run_target() {
    local target=$1
    local binary=build/fuzz/fuzz/$target
    local log=$runs/$target.log
    if [ "${FUZZ_KEEP_CORPUS:-0}" != 1 ]; then
        rm -rf "$runs/$target/corpus"
    fi
    mkdir -p "$runs/$target/corpus" "$runs/$target/tmp"
    if [ ! -x "$binary" ]; then
        echo "no fuzz target $binary (build it with: cmake --build --preset fuzz)" >"$log"
        return 1
    fi
    # Each target's temporary machine directories go to a folder of its own, removed after.
    # A fixed seed (FUZZ_SEED, 1 unless set; 0 picks one at random) makes the fresh inputs of
    # the test command the same from run to run, so a failure there is the change's own.
    # The status is caught rather than left to set -e, which would end this background
    # subshell at a failing target before its folder is removed.
    local status=0
    TMPDIR=$PWD/$runs/$target/tmp "$binary" -max_total_time="$seconds" -timeout=10 \
        -seed="${FUZZ_SEED:-1}" \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="fuzz/corpus/$target/" \
        "$runs/$target/corpus" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
    rm -rf "$runs/$target/tmp"
    return "$status"
}

declare -A pids=()
failed=()
finish_one() {
    local pid target
    wait -n || true
    for target in "${!pids[@]}"; do
        pid=${pids[$target]}
        if ! kill -0 "$pid" 2>/dev/null; then
            if wait "$pid"; then
                echo "fuzz $target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' \
                    "$runs/$target.log" | grep -o '[0-9]*$') runs, no failure"
            else
                failed+=("$target")
                echo "fuzz $target: FAILED (log: $runs/$target.log)"
            fi
            unset "pids[$target]"
        fi
    done
}

for target in "${targets[@]}"; do
    while [ "${#pids[@]}" -ge 2 ]; do
        finish_one
    done
    run_target "$target" &
    pids[$target]=$!
done
while [ "${#pids[@]}" -gt 0 ]; do
    finish_one
done

echo "fuzz: $((${#targets[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
if [ "${#failed[@]}" -gt 0 ]; then
    for target in "${failed[@]}"; do
        echo "---- $target ----"
        tail -n 60 "$runs/$target.log"
    done
    echo "The inputs that failed are saved in fuzz/corpus/<target>/: fix the fault and commit" \
        "them as regression seeds." >&2
    exit 1
fi
