#!/usr/bin/env bash
# Builds the Linux programs and shows an install and uninstall round trip on the default
# simulated machine ($WINSIM_DIR, else $XDG_DATA_HOME/winsim, else ~/.local/share/winsim):
# the game registered with a play and a support task and added to the firewall exceptions,
# then all of it removed again, the game's registration found by its path. The machine is
# left as it was. BUILD_DIR picks another build folder than build/linux.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build/linux}
cmake --preset linux -B "$build" >/dev/null
cmake --build "$build" --target Velmora Tarquent winsim_command >/dev/null

velmora=$build/game_registration/Velmora
tarquent=$build/firewall_exceptions/Tarquent
winsim=$build/winsim/tools/winsim

id='{8D3A61F2-5C0B-4E47-9A1E-2F6C3B7D9E41}'
folder='C:\Games\Velmora Quest'
game="$folder\\quest.exe"
games_key='HKLM\Software\Winsim\GameExplorer\Games'
tasks_folder="C:\\ProgramData\\Microsoft\\Windows\\GameExplorer\\$id"

step() {
    printf '\n==> %s\n' "$*"
}

# The shortcut files below the game's task folder, as Windows paths; nothing when it is gone.
list_tasks() {
    local host
    host=$("$winsim" path "$tasks_folder")
    if [ -d "$host" ]; then
        (cd "$host" && find . -type f | sort) | while read -r file; do
            file=${file#./}
            printf '%s\\%s\n' "$tasks_folder" "${file//\//\\}"
        done
    else
        echo "(no task folder $tasks_folder)"
    fi
}

echo "Machine directory: $("$winsim" path 'C:\' | sed 's|/drive_c/*$||')"

step "Velmora -guid:$id -add all \"$game\" with a play and a support task"
"$velmora" "-guid:$id" -add all "$game" "Play;$game;play" \
    "Manual;$folder\\manual.txt;support"

step "winsim reg query $games_key /s"
"$winsim" reg query "$games_key" /s

step "The task shortcuts"
list_tasks

step "Tarquent -add \"$game\" and -can"
"$tarquent" -add "$game" "Velmora Quest"
"$tarquent" -can "$game"

step "Velmora -del \"$game\" (the identifier found through WMI by the path)"
"$velmora" -del "$game"

step "Tarquent -del \"$game\" and -can"
"$tarquent" -del "$game"
"$tarquent" -can "$game" || true

step "Afterwards: the registration, the task shortcuts"
"$winsim" reg query "$games_key" /s
list_tasks
