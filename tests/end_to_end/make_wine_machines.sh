#!/bin/sh
# Makes the two Wine prefixes that the end-to-end tests compare the Linux build with, in
# DEST: windows-7, a fresh prefix (Wine's own Game Explorer), and windows-11, the same without
# the Game Explorer's class, as Windows has none since Windows 10 version 1803. Does nothing
# where there is no Windows build beside this one (the comparisons are then skipped).
# Usage: make_wine_machines.sh WINDOWS_BUILD_DIR DEST
set -eu
windows_build=$1
dest=$2
runner=$windows_build/run-under-wine.sh
if [ ! -x "$runner" ] || [ ! -f "$windows_build/game_registration/Velmora.exe" ]; then
    echo "No Windows build at $windows_build: nothing to compare with."
    exit 0
fi
wineserver=wineserver
[ -x /usr/lib/wine/wineserver ] && wineserver=/usr/lib/wine/wineserver
# No .NET runtime to install. mshtml stays: Wine's Game Explorer reads the GDF through the
# res: protocol, which mshtml registers when the prefix is made.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree="
rm -rf "$dest"
mkdir -p "$dest/windows-7"
WINEPREFIX="$dest/windows-7" "$runner" wineboot --init >/dev/null 2>&1
WINEPREFIX="$dest/windows-7" "$wineserver" -w
cp -a "$dest/windows-7" "$dest/windows-11"
WINEPREFIX="$dest/windows-11" "$runner" reg delete \
    'HKLM\Software\Classes\CLSID\{9A5EA990-3034-4D6F-9128-01F3C61022BC}' /f >/dev/null 2>&1
WINEPREFIX="$dest/windows-11" "$wineserver" -w
if WINEPREFIX="$dest/windows-11" "$runner" reg query \
    'HKLM\Software\Classes\CLSID\{9A5EA990-3034-4D6F-9128-01F3C61022BC}' >/dev/null 2>&1; then
    echo "The Game Explorer's class is still in $dest/windows-11." >&2
    exit 1
fi
WINEPREFIX="$dest/windows-11" "$wineserver" -w
echo "Wine machines in $dest"
