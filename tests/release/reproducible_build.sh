#!/usr/bin/env bash
# Builds Velmora.exe and Tarquent.exe a second time, from a copy of the sources in another
# folder, and fails unless both come out byte-identical to the Windows build's and carry
# neither folder's path; then makes the Windows bundle from each build and fails unless the
# two zips are byte-identical too.
#
#   reproducible_build.sh SOURCE_DIR WINDOWS_BUILD_DIR SOURCE_DATE_EPOCH
set -euo pipefail
source_dir=$1
build=$2
export SOURCE_DATE_EPOCH=$3
programs=(game_registration/Velmora firewall_exceptions/Tarquent)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same sources in another folder, without the builds.
mkdir "$work/sources"
tar -C "$source_dir" --exclude=./build --exclude='./build-*' --exclude=./.git -cf - . |
    tar -C "$work/sources" -xf -
cmake -S "$work/sources" --preset windows -B "$work/build" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$work/build" -j 2 --target Velmora Tarquent >/dev/null

status=0
for program in "${programs[@]}"; do
    first=$build/$program.exe
    second=$work/build/$program.exe
    if ! cmp -s "$first" "$second"; then
        echo "FAIL: $program.exe differs between the two builds in" \
             "$(cmp -l "$first" "$second" | wc -l) bytes" >&2
        status=1
    fi
    for folder in "$source_dir" "$build" "$work"; do
        if grep -qaF "$folder" "$second"; then
            echo "FAIL: $program.exe carries the path $folder" >&2
            status=1
        fi
    done
done
[ "$status" -eq 0 ] || exit 1
echo "Velmora.exe and Tarquent.exe are byte-identical in both builds."

# The bundle of each build, the second made later and under another time zone.
bundle() {
    /usr/bin/python3 "$source_dir/scripts/make_windows_bundle.py" --version "$1" \
        --source-dir "$source_dir" --output-dir "$2" --epoch "$SOURCE_DATE_EPOCH" \
        --program "Velmora=$3/${programs[0]}.exe=$3/${programs[0]}.map" \
        --program "Tarquent=$3/${programs[1]}.exe=$3/${programs[1]}.map" >/dev/null
}
version=$(sed -n 's/^#define PROJECT_VERSION_TEXT "\(.*\)"$/\1/p' "$build/generated/project_version.h")
bundle "$version" "$work/first" "$build"
sleep 2
TZ=Pacific/Kiritimati bundle "$version" "$work/second" "$work/build"
zip_name=velmora-tarquent-$version-windows-x64.zip
if ! cmp "$work/first/$zip_name" "$work/second/$zip_name"; then
    echo "FAIL: the two bundles differ" >&2
    exit 1
fi
cmp "$work/first/SHA256SUMS" "$work/second/SHA256SUMS"
echo "$zip_name is byte-identical in both builds."
