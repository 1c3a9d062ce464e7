# The Debian packages this project needs, in one place for the main job and for CI; sourced by
# scripts/main-job.sh and .ci/run. Add a package by appending its name to the list it belongs
# to.

# What building and running the Linux programs needs (the main job); the simulated machine
# keeps its registry in SQLite, reads game definitions with pugixml and checks snapshot files
# with xxHash.
build_packages=(cmake g++ make libsqlite3-dev libpugixml-dev libxxhash-dev)

# What the tests need besides: GoogleTest, Google Benchmark, the Windows build and Wine, the
# readers of shortcut files and executables, clang with its runtime libraries (the
# sanitizers, libFuzzer) for the sanitize and fuzz builds, and the builders of the installer
# examples (makensis, wixl) with the MSI tools.
test_packages=(googletest libgtest-dev libbenchmark-dev g++-mingw-w64-x86-64-posix
               wine wine64 liblnk-utils python3-pefile clang libclang-rt-14-dev)
test_packages+=(nsis wixl msitools)
# The release tests: signing with a throwaway CA, unpacking the bundles.
test_packages+=(osslsigncode openssl unzip dpkg-dev)

# What scripts/release.sh needs besides the Linux build: the Windows build, Python for the
# zip, osslsigncode to sign, and dpkg-shlibdeps for the .deb's dependencies.
release_packages=(g++-mingw-w64-x86-64-posix python3 osslsigncode dpkg-dev)

# Installs whichever of the given packages is missing, with apt-get, as root. Without root
# it names the missing ones and fails; on a host without dpkg it checks nothing.
install_missing_packages() {
    command -v dpkg-query >/dev/null 2>&1 || return 0
    local package missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ "${#missing[@]}" -gt 0 ] || return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages: ${missing[*]}" >&2
        echo "Install them as root: apt-get install ${missing[*]}" >&2
        return 1
    fi
    echo "Installing the missing Debian packages: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
