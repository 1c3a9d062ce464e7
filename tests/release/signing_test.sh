#!/usr/bin/env bash
# Signs the Windows bundle with a throwaway certificate, as a release with one's own would be:
# makes a CA and a code-signing certificate with openssl, makes the bundle signed once with a
# PKCS#12 file and once with the certificate and its key, and checks that both executables
# verify against that CA (and not against another), still pass check_pe.py, and print the
# same as the unsigned ones under Wine.
#
#   signing_test.sh SOURCE_DIR WINDOWS_BUILD_DIR VERSION
set -euo pipefail
source_dir=$1
build=$2
version=$3
programs=(game_registration/Velmora firewall_exceptions/Tarquent)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A CA, a code-signing certificate it issues, the same in a PKCS#12 file with a password,
# and a second CA that issued nothing here.
ca() {
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 2 \
        -subj "/CN=$1" -addext basicConstraints=critical,CA:TRUE \
        -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
ca test-ca
ca other-ca
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
    -subj "/CN=Release signer" 2>/dev/null
printf 'keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
openssl x509 -req -in signer.csr -CA test-ca.pem -CAkey test-ca.key -CAcreateserial \
    -days 2 -extfile signer.ext -out signer.pem 2>/dev/null
printf 'throwaway\n' >password.txt
openssl pkcs12 -export -inkey signer.key -in signer.pem -passout file:password.txt \
    -out signer.p12

bundle() {
    local output=$1
    shift
    /usr/bin/python3 "$source_dir/scripts/make_windows_bundle.py" --version "$version" \
        --source-dir "$source_dir" --output-dir "$output" \
        --program "Velmora=$build/${programs[0]}.exe=$build/${programs[0]}.map" \
        --program "Tarquent=$build/${programs[1]}.exe=$build/${programs[1]}.map" "$@" >/dev/null
    (cd "$output" && sha256sum --quiet -c SHA256SUMS)
    mkdir "$output/unpacked"
    (cd "$output/unpacked" && unzip -q "../velmora-tarquent-$version-windows-x64.zip")
}
bundle pkcs12 --pkcs12 signer.p12 --password-file password.txt
bundle certificate --cert signer.pem --key signer.key

# What a program prints under Wine and its exit code.
run() {
    local status=0
    "$build/run-under-wine.sh" "$@" >run.out 2>run.err || status=$?
    printf '%s\nexit code %s\n' "$(cat run.out run.err)" "$status"
}

declare -A unsigned=([Velmora]=$build/${programs[0]}.exe [Tarquent]=$build/${programs[1]}.exe)
status=0
for signed in pkcs12/unpacked certificate/unpacked; do
    for program in Velmora Tarquent; do
        executable=$signed/$program.exe
        if ! osslsigncode verify -CAfile test-ca.pem -in "$executable" >verify.log 2>&1; then
            echo "FAIL: $executable does not verify against the CA:" >&2
            cat verify.log >&2
            status=1
        fi
        if osslsigncode verify -CAfile other-ca.pem -in "$executable" >/dev/null 2>&1; then
            echo "FAIL: $executable verifies against a CA that did not issue its certificate" >&2
            status=1
        fi
    done
    /usr/bin/python3 "$source_dir/tests/windows/check_pe.py" --version "$version" \
        "Velmora=$signed/Velmora.exe" "Tarquent=$signed/Tarquent.exe" || status=1
    for command in "Velmora" "Tarquent" "Tarquent -can C:\\Games\\Signed\\game.exe"; do
        set -- $command
        unsigned_output=$(run "${unsigned[$1]}" "${@:2}")
        signed_output=$(run "$signed/$1.exe" "${@:2}")
        if [ "$unsigned_output" != "$signed_output" ]; then
            printf 'FAIL: %s prints otherwise when signed:\n%s\n--- unsigned:\n%s\n' \
                "$command" "$signed_output" "$unsigned_output" >&2
            status=1
        fi
    done
    # The programs really ran: without arguments each prints its usage and exits with 1.
    case $(run "$signed/Velmora.exe") in
        *Usage:*"exit code 1") ;;
        *) echo "FAIL: $signed/Velmora.exe did not run under Wine" >&2; status=1 ;;
    esac
done
[ "$status" -eq 0 ] && echo "Both executables signed, verified and unchanged in what they do."
exit "$status"
