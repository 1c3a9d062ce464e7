#!/usr/bin/env bash
# The command lines that the NSIS and Windows Installer examples run, on new simulated machines
# of Windows 7 and 11, with the game's files copied in and deleted as an installer does:
# the install must report no failure, register the game, make Play.lnk to the game and let it
# through the firewall; after the uninstall, winsim diff against the snapshot taken before the
# install must find nothing. The folder's name holds a blank, a non-ASCII letter and an
# apostrophe, as in the installers' test under Wine.
# Usage: installer_commands_on_winsim.sh VELMORA TARQUENT WINSIM SAMPLE_GAME
set -euo pipefail
velmora=$1
tarquent=$2
winsim=$3
sample_game=$4
# The machines live in a temporary folder of the test's own.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

id='{2E7C4A19-5B3D-4F60-8A91-C6D2E0B7F354}'
folder="C:\\Program Files\\L'Éditeur Lumière\\Lanternfall"
game="$folder\\Lanternfall.exe"
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# Runs one of the installer's steps, with -strict as the installers run them: an exit code
# other than 0 or a line on standard error is a failure.
step() {
    local errors
    errors=$("$@" 2>&1 >/dev/null) || fail "$* exited with $?"
    [ -z "$errors" ] || fail "$*: $errors"
    return 0
}

for version in 7 11; do
    echo "== Windows $version"
    export WINSIM_DIR=$work/windows-$version
    # Names print in UTF-8 on this machine, so the checks below read them as given.
    "$winsim" init --windows "$version" --acp 65001 >/dev/null
    "$winsim" snapshot before >/dev/null

    # The installer copies the files, then runs the helpers.
    host_game=$("$winsim" path "$game")
    made=$(dirname "$host_game") # the outermost folder the copy makes
    while [ ! -d "$(dirname "$made")" ]; do made=$(dirname "$made"); done
    mkdir -p "$(dirname "$host_game")"
    cp "$sample_game" "$host_game"
    step "$velmora" -strict "-guid:$id" -add all "$game" "Play \"$game\" play"
    step "$tarquent" -strict -add "$game" Lanternfall

    if [ "$version" = 7 ]; then
        key="HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\GameUX\\Games\\$id"
        value=ConfigGDFBinaryPath
    else
        key="HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\GameUX\\GamesToFindOnWindowsUpgrade\\$id"
        value=GDFBinaryPath
    fi
    # Each output is read whole before it is searched: grep -q stops reading at the first match.
    entry=$("$winsim" reg query "$key" /v "$value" 2>&1 || true)
    grep -qF "$game" <<<"$entry" || fail "$key does not name $game: $entry"
    play=$("$winsim" path "C:\\ProgramData\\Microsoft\\Windows\\GameExplorer\\$id\\PlayTasks\\0\\Play.lnk")
    info=$(lnkinfo "$play" 2>&1 || true)
    grep -qF "Local path			: $game" <<<"$info" || fail "Play.lnk does not lead to $game: $info"
    can=$("$tarquent" -can "$game" 2>&1 || true)
    grep -qF "$game can be launched." <<<"$can" || fail "Tarquent -can: $can"

    # The uninstaller runs the helpers, then deletes the files and the folders it made.
    step "$velmora" -strict "-guid:$id" -del "$game"
    step "$tarquent" -strict -del "$game"
    rm "$host_game"
    find "$made" -depth -type d -exec rmdir {} +

    if ! left=$("$winsim" diff before); then
        fail "Windows $version: the uninstall left this behind (winsim diff):
$left"
    fi
done
if [ "$failures" -gt 0 ]; then
    echo "$failures checks failed." >&2
    exit 1
fi
echo "The installers' command lines leave nothing behind on Windows 7 and 11."
