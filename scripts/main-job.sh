#!/usr/bin/env bash
# The main job: installs what the Linux build needs where it is missing (Debian packages, as
# root), builds the Linux programs and the sample game, then shows an install and uninstall
# round trip on a new Windows 7 machine (with the Game Explorer), laid out by winsim init in
# build/main-job/machines, and on the default machine directory, which its first use lays out
# as a Windows 11 machine (without the Game Explorer): the sample game copied into
# C:, a snapshot, the game registered with a play and a support task and added to the
# firewall exceptions, what that changed, the uninstall, and a diff that must find nothing
# left. BUILD_DIR picks another build folder than build/main-job.
#
# Sourcing this file defines its functions without running the job, e.g. to run the round
# trip on another machine: WINSIM_DIR=/tmp/machine round_trip
set -euo pipefail

repository=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$repository/scripts/packages.sh"

build=${BUILD_DIR:-$repository/build/main-job}

# Configures the build folder $1 (more cmake options may follow): no tests and no benchmarks,
# so the main job needs neither GoogleTest nor Google Benchmark.
configure_main_job() {
    cmake -S "$repository" --preset linux -B "$1" -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF "${@:2}"
}

id='{8D3A61F2-5C0B-4E47-9A1E-2F6C3B7D9E41}'
folder='C:\Games\Velmora Quest'
game="$folder\\quest.exe"
snapshot=main-job

step() {
    printf '\n==> %s\n' "$*"
}

# Shows what changed since the snapshot ($2, with the winsim command $1) and fails with the
# message $4 unless winsim diff exits with $3 (0: no change, 1: changes).
expect_diff() {
    local status=0
    "$1" diff "$2" || status=$?
    if [ "$status" -ne "$3" ]; then
        echo "ERROR: $4 (winsim diff exit code $status)." >&2
        return 1
    fi
}

# The install and uninstall round trip on the machine the environment names.
round_trip() {
    local velmora=$build/game_registration/Velmora
    local tarquent=$build/firewall_exceptions/Tarquent
    local winsim=$build/winsim/tools/winsim
    local sample=$build/sample_game/SampleGame.exe

    echo "Machine directory: $("$winsim" path 'C:\' | sed 's|/drive_c/*$||')"
    "$winsim" reg query 'HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion' /v ProductName |
        sed -n 's/^ *ProductName *REG_SZ *//p'

    # The game's files, as its installer copies them: the sample game, which carries the GDF
    # that a Game Explorer reads when the game is registered.
    local host
    host=$("$winsim" path "$game")
    mkdir -p "$(dirname "$host")"
    cp "$sample" "$host"

    step "winsim snapshot $snapshot /f"
    "$winsim" snapshot "$snapshot" /f

    step "Velmora -guid:$id -add all \"$game\" with a play and a support task"
    "$velmora" "-guid:$id" -add all "$game" "Play;$game;play" \
        "Manual;$folder\\manual.txt;support"

    step "Tarquent -add \"$game\" and -can"
    "$tarquent" -add "$game" "Velmora Quest"
    "$tarquent" -can "$game"

    step "winsim diff $snapshot: what the install changed"
    expect_diff "$winsim" "$snapshot" 1 "winsim diff found no change after the install" || return 1

    step "Velmora -guid:$id -del \"$game\""
    "$velmora" "-guid:$id" -del "$game"

    step "Tarquent -del \"$game\" and -can"
    "$tarquent" -del "$game"
    "$tarquent" -can "$game" || true

    step "winsim diff $snapshot: nothing may be left"
    expect_diff "$winsim" "$snapshot" 0 "the uninstall left the machine changed" || return 1
    echo "No change: the machine is as it was."
    "$winsim" snapshot /delete "$snapshot" >/dev/null
}

# A new machine of the Windows version $1 (7 or 11) in $build/machines/windows-$1, replacing
# the one an earlier run left there.
new_machine() {
    local directory=$build/machines/windows-$1
    rm -rf "$directory"
    WINSIM_DIR=$directory "$build/winsim/tools/winsim" init --windows "$1"
}

main() {
    install_missing_packages "${build_packages[@]}"
    configure_main_job "$build" >/dev/null
    cmake --build "$build" --target Velmora Tarquent winsim_command SampleGame >/dev/null
    step "winsim init --windows 7"
    new_machine 7
    WINSIM_DIR=$build/machines/windows-7 round_trip
    # Then the machine directory the programs use by default ($WINSIM_DIR when it is set),
    # which its first use lays out as a Windows 11 machine.
    step "the default machine directory: ${WINSIM_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/winsim}"
    round_trip
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    main "$@"
fi
