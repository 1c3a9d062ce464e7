#!/usr/bin/env bash
# Makes the winsim bundles of the Linux build with CPack (the .tar.gz and the .deb), unpacks
# each into an empty folder and runs the README's Linux test script (the block marked
# "recipe: linux-ci") with the unpacked files alone: its paths are pointed into the bundle, nothing
# else of the recipe changes, and the host's PATH holds no build folder.
#
#   linux_bundle_test.sh SOURCE_DIR LINUX_BUILD_DIR VERSION
set -euo pipefail
source_dir=$1
build=$2
version=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; exit 1; }
archive=$work/packages/winsim-$version-linux-x86_64.tar.gz
package=$(ls "$work/packages"/winsim_"$version"_*.deb)

# The recipe: the sh block after its marker.
recipe=$work/recipe.sh
awk '/^<!-- recipe: linux-ci / { section = 1 }
     section && /^```sh$/ { inside = 1; next }
     inside && /^```$/ { exit }
     inside { print }' "$source_dir/README.md" >"$recipe"
for variable in bin velmora tarquent winsim; do
    if [ "$(grep -c "^$variable=" "$recipe")" -ne 1 ]; then
        echo "FAIL: the README's recipe no longer sets $variable= on a line of its own" >&2
        exit 1
    fi
done

# Runs the recipe with the bundle unpacked at $1 (its programs in bin/, the sample game in
# share/winsim/sample_game/).
run_recipe() {
    local root=$1 run
    run=$(mktemp -d "$work/run.XXXX")
    sed -e "s|^bin=.*|bin=$root/share/winsim|" -e "s|^velmora=.*|velmora=$root/bin/Velmora|" \
        -e "s|^tarquent=.*|tarquent=$root/bin/Tarquent|" \
        -e "s|^winsim=.*|winsim=$root/bin/winsim|" "$recipe" >"$run/recipe.sh"
    (cd "$run" && env -i PATH=/usr/bin:/bin HOME="$run" TMPDIR="$run" bash recipe.sh \
        >output.txt 2>&1) || {
        echo "FAIL: the CI recipe failed with $2:" >&2
        cat "$run/output.txt" >&2
        return 1
    }
    "$root/bin/winsim" --version | grep -qxF "winsim $version"
    echo "The CI recipe passes with $2."
}

mkdir "$work/from-archive" "$work/from-package"
tar -C "$work/from-archive" -xzf "$archive"
run_recipe "$work/from-archive/winsim-$version-linux-x86_64" "$(basename "$archive")"
dpkg-deb -x "$package" "$work/from-package"
run_recipe "$work/from-package/usr" "$(basename "$package")"

# The package declares the shared libraries its programs need (none when they are linked
# statically).
needed=$(objdump -p "$work/from-package/usr/bin/"* | sed -n 's/^ *NEEDED *//p' | sort -u)
depends=$(dpkg-deb -f "$package" Depends)
if [ -n "$needed" ] && [ -z "$depends" ]; then
    echo "FAIL: the programs need $needed, but the package declares no dependency" >&2
    exit 1
fi
echo "Depends: ${depends:-(none: the programs are linked statically)}"
