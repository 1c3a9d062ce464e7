#!/usr/bin/env bash
# Runs the NSIS and the Windows Installer examples under Wine, silently, one after the other
# in a Wine prefix of a Windows version made for these tests alone (7: with Wine's Game
# Explorer; 11: without it), each installed into a folder whose name holds a blank, a
# non-ASCII letter and an apostrophe, then uninstalled. After the install: the game's
# registration (the Game Explorer's or the upgrade list's key), Play.lnk's target (read with
# lnkinfo) and the firewall entry (Tarquent -can); after the uninstall: nothing of the game's
# left in the files or the registry. Then failed installs, each of which must leave the
# prefix's registry keys and file trees of the game as they were before it: a task that cannot
# be made (NSIS), a game binary without a game definition (Windows 7 only: the upgrade list of
# 11 takes any binary) and a firewall step that fails (the firewall's library disabled for the
# installer); and the variants whose firewall step is optional, which must complete with their
# warning when it fails.
# Usage: installers_under_wine.sh WINDOWS_BUILD_DIR INSTALLER_WINE_MACHINES_DIR 7|11 EXAMPLES_DIR
# Exit code 77 (skipped) where the installers or the prefixes were not made.
set -euo pipefail
windows_build=$1
machines=$2
version=$3
examples=$4

setup=$windows_build/examples/nsis/LanternfallSetup.exe
msi=$windows_build/examples/msi/Lanternfall.msi
for needed in "$setup" "$msi" "$machines/windows-$version"; do
    if [ ! -e "$needed" ]; then
        echo "No $needed: skipped (the windows preset builds the installers, ctest makes the prefixes)."
        exit 77
    fi
done

id='{2E7C4A19-5B3D-4F60-8A91-C6D2E0B7F354}'
# NSIS installs below the publisher's folder, which its uninstaller removes once empty; the
# package is given a folder whose parent exists, since Wine's msiexec leaves behind an empty
# parent folder that it made for a folder given on the command line.
nsis_folder="C:\\Program Files\\L'Éditeur Lumière\\Lanternfall"
msi_folder="C:\\Program Files\\L'Éditeur Lumière"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Lanternfall'
if [ "$version" = 7 ]; then
    registration="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\Games\\$id"
    binary_value=ConfigGDFBinaryPath
else
    registration="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\GamesToFindOnWindowsUpgrade\\$id"
    binary_value=GDFBinaryPath
fi

# Wine decodes arguments in the host's locale: a UTF-8 one passes the folder's name through.
export LC_ALL=C.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree="
export WINEPREFIX=$machines/windows-$version
wine=$windows_build/run-under-wine.sh
wineserver=wineserver
[ -x /usr/lib/wine/wineserver ] && wineserver=/usr/lib/wine/wineserver

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# The host path of a Windows path below C:, found without regard to case as Wine does.
host_path() {
    local path=$WINEPREFIX/drive_c name rest=${1#[Cc]:\\}
    local IFS='\'
    for name in $rest; do
        local found
        found=$(find "$path" -mindepth 1 -maxdepth 1 -iname "$name" -print -quit 2>/dev/null || true)
        path=${found:-$path/$name}
    done
    printf '%s\n' "$path"
}

# What the prefix holds of ours: files and registry lines that name the game, its publisher
# or its identifier (the installers' own folder and the logs in the temporary folders aside).
# Each uninstall must bring it back to what it was before the install.
ours() {
    "$wineserver" -w
    (cd "$WINEPREFIX/drive_c" && find . -path ./installers -prune -o -ipath '*/temp' -prune -o -print |
        grep -i -e lanternfall -e 'diteur' -e quillmoor -e "${id:1:36}" || true)
    grep -i -h -e lanternfall -e quillmoor -e "${id:1:36}" "$WINEPREFIX"/*.reg || true
}

# A registry key as text (reg query prints in the console's code page; reg export writes
# UTF-16), or nothing when it is missing.
registry_key() {
    rm -f "$WINEPREFIX/drive_c/key.reg"
    "$wine" reg export "$1" 'C:\key.reg' /y >/dev/null 2>&1 || return 0
    iconv -f UTF-16LE -t UTF-8 "$WINEPREFIX/drive_c/key.reg" | tr -d '\r'
    rm -f "$WINEPREFIX/drive_c/key.reg"
}

# The programs print in the ANSI code page, 1252.
run_program() {
    "$wine" "$@" 2>&1 | tr -d '\r' | iconv -f CP1252 -t UTF-8
}

check_installed() {
    local installer=$1 folder=$2 game="$2\\Lanternfall.exe"
    [ -f "$(host_path "$game")" ] || fail "$installer: $game was not installed"
    local entry
    entry=$(registry_key "$registration")
    grep -qF "\"$binary_value\"=\"${game//\\/\\\\}\"" <<<"$entry" ||
        fail "$installer: $registration does not name the game: $entry"
    local play
    play="$(host_path 'C:\ProgramData')/Microsoft/Windows/GameExplorer/$id/PlayTasks/0/Play.lnk"
    if [ -f "$play" ]; then
        local info
        info=$(lnkinfo "$play")
        grep -qF "Local path			: $game" <<<"$info" ||
            fail "$installer: Play.lnk's target is not $game: $info"
    else
        fail "$installer: no $play"
    fi
    # Wine's firewall keeps no authorized applications: there the answer is no, but it must
    # name the game's path whole.
    local can
    can=$(run_program "$(host_path "$folder\\Tarquent.exe")" -can "$game")
    if grep -qF "$game cannot be launched." <<<"$can"; then
        echo "$installer: Tarquent -can: $game cannot be launched (Wine's firewall keeps no list)"
    elif ! grep -qF "$game can be launched." <<<"$can"; then
        fail "$installer: Tarquent -can says: $can"
    fi
}

# The keys and file trees an install writes, exported whole: a failed install must leave them
# as they were.
state() {
    ours
    local key folder
    for key in 'HKLM\Software\Microsoft\Windows\CurrentVersion\GameUX' "$uninstall_key" \
        'HKLM\Software\Quillmoor Games'; do
        echo "[$key]"
        registry_key "$key"
    done
    for folder in 'C:\Program Files' 'C:\ProgramData\Microsoft\Windows\GameExplorer'; do
        echo "[$folder]"
        (cd "$(host_path "$folder")" 2>/dev/null && find . | sort) || true
    done
}

# The NSIS installer's log of its last run (in the temporary folder), in UTF-8.
nsis_log() {
    local log
    log=$(find "$WINEPREFIX/drive_c/users" -iname "Lanternfall-setup.log" -print -quit)
    [ -n "$log" ] && tr -d '\r' <"$log" | iconv -f CP1252 -t UTF-8
}

check_removed() {
    local installer=$1 before=$2 after
    after=$(ours)
    [ "$after" = "$before" ] || fail "$installer: the uninstall left these behind (diff):
$(diff <(printf '%s\n' "$before") <(printf '%s\n' "$after"))"
    [ -z "$(registry_key "$registration")" ] || fail "$installer: $registration is left"
    [ ! -e "$(host_path "C:\\ProgramData\\Microsoft\\Windows\\GameExplorer\\$id")" ] ||
        fail "$installer: the game's task folder is left"
}

# Checks a failed install: its exit code (a pattern), and that it left the keys and trees as
# they were.
check_failed() {
    local installer=$1 status=$2 expected_status=$3 before=$4 after
    # shellcheck disable=SC2254 # the expected status is a pattern
    case $status in
    $expected_status) ;;
    *) fail "$installer: the failed install exited with $status, not $expected_status" ;;
    esac
    after=$(state)
    [ "$after" = "$before" ] || fail "$installer: the failed install left these behind (diff):
$(diff <(printf '%s\n' "$before") <(printf '%s\n' "$after"))"
}

# Checks that the NSIS installer's log holds a line.
check_log() {
    local installer=$1 line=$2 log
    log=$(nsis_log)
    grep -qF -- "$line" <<<"$log" || fail "$installer: the log does not say \"$line\": $log"
}

# The variants: the examples built with a game binary without a game definition (Tarquent.exe
# is one), and the NSIS installer with its optional firewall step (the package takes it as a
# property).
variants=$(mktemp -d)
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$variants"' EXIT
velmora_exe=$windows_build/game_registration/Velmora.exe
tarquent_exe=$windows_build/firewall_exceptions/Tarquent.exe
nsis_variant() {
    makensis -V2 -INPUTCHARSET UTF8 -DVELMORA_EXE="$velmora_exe" -DTARQUENT_EXE="$tarquent_exe" \
        "$@" "$examples/nsis/lanternfall.nsi" >/dev/null
}
nsis_variant -DGAME_EXE="$tarquent_exe" -DOUTFILE="$variants/NoGdfSetup.exe"
nsis_variant -DFIREWALL_OPTIONAL -DGAME_EXE="$windows_build/sample_game/SampleGame.exe" \
    -DOUTFILE="$variants/OptionalFirewallSetup.exe"
(cd "$variants" && cp "$examples/msi/lanternfall.wxs" "$velmora_exe" "$tarquent_exe" . &&
    cp Tarquent.exe NoGdf.exe && wixl -a x64 -D GameExe=NoGdf.exe -D VelmoraExe=Velmora.exe \
    -D TarquentExe=Tarquent.exe -o NoGdf.msi lanternfall.wxs)

# The firewall's library disabled: Tarquent cannot reach the firewall, as where it is off or
# another product owns it.
without_firewall=(env "WINEDLLOVERRIDES=mscoree=;hnetcfg=")

installers="nsis nsis-failing-task msi nsis-firewall-fails msi-firewall-fails nsis-firewall-optional msi-firewall-optional"
[ "$version" = 7 ] && installers="$installers nsis-without-gdf msi-without-gdf"
for installer in $installers; do
    echo "== $installer on a Windows $version prefix"
    mkdir -p "$WINEPREFIX/drive_c/installers"
    cp "$setup" "$msi" "$variants"/*Setup.exe "$variants/NoGdf.msi" "$WINEPREFIX/drive_c/installers/"
    before=$(ours)
    status=0
    case $installer in
    nsis)
        # NSIS takes /D= only unquoted and last, so cmd passes the command line as it is.
        "$wine" cmd /c "C:\\installers\\LanternfallSetup.exe /S /D=$nsis_folder" ||
            fail "nsis: the install exited with $?"
        "$wineserver" -w
        check_installed nsis "$nsis_folder"
        [ -n "$(registry_key "$uninstall_key")" ] || fail "nsis: no $uninstall_key"
        # The uninstaller copies itself away and returns at once; wineserver -w waits for it.
        "$wine" "$(host_path "$nsis_folder\\uninstall.exe")" /S ||
            fail "nsis: the uninstall exited with $?"
        "$wineserver" -w
        ;;
    nsis-failing-task)
        # A file where the game's task folder goes: the Play task cannot be made, Velmora says so
        # on standard error, and the installer must undo what it did and stop with exit code 2
        # (aborted by the script).
        blocker="$(host_path 'C:\ProgramData')/Microsoft/Windows/GameExplorer/$id"
        mkdir -p "$(dirname "$blocker")"
        full=$(state)
        : >"$blocker"
        "$wine" cmd /c "C:\\installers\\LanternfallSetup.exe /S /D=$nsis_folder" || status=$?
        "$wineserver" -w
        rm -f "$blocker"
        check_failed "$installer" "$status" 2 "$full"
        check_log "$installer" "task Play not added."
        ;;
    msi)
        "$wine" msiexec /i 'C:\installers\Lanternfall.msi' /qn "INSTALLFOLDER=$msi_folder" ||
            fail "msi: the install exited with $?"
        "$wineserver" -w
        check_installed msi "$msi_folder"
        "$wine" msiexec /x 'C:\installers\Lanternfall.msi' /qn || fail "msi: the uninstall exited with $?"
        "$wineserver" -w
        ;;
    nsis-without-gdf | nsis-firewall-fails)
        full=$(state)
        if [ "$installer" = nsis-without-gdf ]; then
            "$wine" cmd /c "C:\\installers\\NoGdfSetup.exe /S /D=$nsis_folder" || status=$?
            line="$nsis_folder\\Lanternfall.exe not added."
        else
            "${without_firewall[@]}" "$wine" cmd /c "C:\\installers\\LanternfallSetup.exe /S /D=$nsis_folder" ||
                status=$?
            line="Lanternfall not added."
        fi
        "$wineserver" -w
        check_failed "$installer" "$status" 2 "$full"
        check_log "$installer" "$line"
        ;;
    msi-without-gdf | msi-firewall-fails)
        # Windows Installer ends a failed install with 1603 (ERROR_INSTALL_FAILURE), Wine's
        # msiexec with 91; and Wine runs no rollback action, so the package's order of steps is
        # what leaves nothing behind here.
        full=$(state)
        if [ "$installer" = msi-without-gdf ]; then
            "$wine" msiexec /i 'C:\installers\NoGdf.msi' /qn "INSTALLFOLDER=$msi_folder" || status=$?
        else
            "${without_firewall[@]}" "$wine" msiexec /i 'C:\installers\Lanternfall.msi' /qn \
                "INSTALLFOLDER=$msi_folder" || status=$?
        fi
        "$wineserver" -w
        check_failed "$installer" "$status" '[1-9]*' "$full"
        ;;
    nsis-firewall-optional)
        "${without_firewall[@]}" "$wine" cmd /c "C:\\installers\\OptionalFirewallSetup.exe /S /D=$nsis_folder" ||
            fail "$installer: the install exited with $?"
        "$wineserver" -w
        check_installed "$installer" "$nsis_folder"
        check_log "$installer" "Warning: the game was not added to the firewall exceptions (exit code 2)."
        "$wine" "$(host_path "$nsis_folder\\uninstall.exe")" /S ||
            fail "$installer: the uninstall exited with $?"
        "$wineserver" -w
        ;;
    msi-firewall-optional)
        "${without_firewall[@]}" "$wine" msiexec /i 'C:\installers\Lanternfall.msi' /qn \
            "INSTALLFOLDER=$msi_folder" FIREWALL_OPTIONAL=1 ||
            fail "$installer: the install exited with $?"
        "$wineserver" -w
        check_installed "$installer" "$msi_folder"
        "$wine" msiexec /x 'C:\installers\Lanternfall.msi' /qn || fail "$installer: the uninstall exited with $?"
        "$wineserver" -w
        ;;
    esac
    check_removed "$installer" "$before"
done
if [ "$failures" -gt 0 ]; then
    echo "$failures checks failed on the Windows $version prefix." >&2
    exit 1
fi
echo "Both installers installed, uninstalled and undid their failed installs cleanly on the Windows $version prefix."
