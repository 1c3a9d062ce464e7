#!/usr/bin/env bash
# Makes both release bundles of this checkout in build/release, each from a build folder of
# its own without the tests (build/release/windows, build/release/linux):
#   velmora-tarquent-<version>-windows-x64.zip   Velmora.exe and Tarquent.exe for Windows
#   winsim-<version>-linux-x86_64.tar.gz         winsim and the Linux programs, for CI hosts
#   winsim_<version>_amd64.deb                   the same as a Debian package
#   SHA256SUMS                                   the checksums of all three
#
# To sign the Windows executables (with osslsigncode, before they are zipped), set
# RELEASE_SIGNING_PKCS12 (a PKCS#12 file), or RELEASE_SIGNING_CERTIFICATE and
# RELEASE_SIGNING_KEY, and RELEASE_SIGNING_PASSWORD_FILE where the key has a password; set
# RELEASE_TIMESTAMP_URL to have the signatures time-stamped by that server (none is reached
# otherwise). As root on a Debian host it first installs the packages it needs.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
install_missing_packages "${build_packages[@]}" "${release_packages[@]}"

signing=()
for setting in RELEASE_SIGNING_PKCS12 RELEASE_SIGNING_CERTIFICATE RELEASE_SIGNING_KEY \
               RELEASE_SIGNING_PASSWORD_FILE; do
    value=${!setting:-}
    signing+=("-D$setting=${value:+$(realpath "$value")}")
done
signing+=("-DRELEASE_TIMESTAMP_URL=${RELEASE_TIMESTAMP_URL:-}")

output=build/release
cmake --preset windows -B "$output/windows" -DBUILD_TESTING=OFF "${signing[@]}" >/dev/null
cmake --build "$output/windows" -j 2 --target release
cmake --preset linux -B "$output/linux" -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$output/linux" -j 2 --target release

cp "$output"/windows/release/*.zip "$output"/linux/release/*.tar.gz \
   "$output"/linux/release/*.deb "$output/"
(cd "$output" && sha256sum -- *.zip *.tar.gz *.deb >SHA256SUMS && cat SHA256SUMS)
