#!/usr/bin/env bash
# Signing, with a throwaway self-signed certificate made here by openssl: given as a PKCS#12 file
# with its password in the environment, then as a certificate and a key with the password in a
# file, the NSIS installer, its uninstaller, the MSI package and the programs both pack are
# signed by it, as `osslsigncode verify` finds; the password shows in no output. Without a
# certificate nothing is signed and the programs are packed as built; half a certificate stops
# the build. The NSIS installer's programs are checked where it installs them, under Wine.
#   signing-test.sh BUILD_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-test-lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The certificate, its key sealed with a password that only files and the environment hold.
password="essai-$RANDOM-$RANDOM"
(umask 077 && printf '%s' "$password" >"$work/password")
openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -subj "/CN=Tarvelin essai de signature" \
    -addext extendedKeyUsage=codeSigning -keyout "$work/key.pem" -out "$work/cert.pem" \
    -passout "file:$work/password" 2>/dev/null
# openssl reads one file given twice as two lines: a copy for the PKCS#12 file's password.
cp "$work/password" "$work/password-again"
openssl pkcs12 -export -in "$work/cert.pem" -inkey "$work/key.pem" -out "$work/cert.p12" \
    -passin "file:$work/password" -passout "file:$work/password-again"
built_sums=$(cd "$build" && sha256sum tarvelin.exe tarvelin-convert.exe)

# package NAME: the NSIS installer and the MSI package made in $work/NAME, as the build makes them,
# with the environment given; their output in $work/NAME/said.
package() {
    local out="$work/$1"
    mkdir -p "$out"
    makensis -V2 -DBUILD_DIR="$build" -DPROGRAMS="$out/programs" -DVERSION="$version" \
        -DOUTFILE="$out/tarvelin-setup.exe" "$here/tarvelin.nsi" >"$out/said" 2>&1 &&
        bash "$here/make-msi.sh" "$build" "$version" "$out/tarvelin.msi" >>"$out/said" 2>&1
}
signed_by_test() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verified" 2>&1 &&
    grep -q "Tarvelin essai de signature" "$work/verified"; }
unsigned() { ! osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >/dev/null 2>&1; }

#   NAME  VARIABLES (the certificate's, as the build is given them)
cases=("pkcs12 TARVELIN_SIGN_PKCS12=$work/cert.p12 TARVELIN_SIGN_PASSWORD=$password"
       "pem TARVELIN_SIGN_CERT=$work/cert.pem TARVELIN_SIGN_KEY=$work/key.pem TARVELIN_SIGN_PASSWORD_FILE=$work/password")
for row in "${cases[@]}"; do
    read -r name variables <<<"$row"
    read -ra assignments <<<"$variables"
    (export "${assignments[@]}" && package "$name") || fail "$name: packaging failed: $(cat "$work/$name/said")"
    ! grep -qF "$password" "$work/$name/said" || fail "$name: the password was printed"
    for file in tarvelin-setup.exe tarvelin.msi; do
        signed_by_test "$work/$name/$file" || fail "$name: $file not signed: $(cat "$work/verified")"
    done
    mkdir "$work/$name/msi"
    msiextract -C "$work/$name/msi" "$work/$name/tarvelin.msi" >/dev/null
    for program in tarvelin.exe tarvelin-convert.exe; do
        found=$(find "$work/$name/msi" -name "$program")
        [ -n "$found" ] && signed_by_test "$found" || fail "$name: the MSI's $program not signed"
    done
    wine "$work/$name/tarvelin-setup.exe" /S /CurrentUser
    wineserver -w
    for program in tarvelin.exe tarvelin-convert.exe uninstall.exe; do
        signed_by_test "$user_programs/$program" || fail "$name: the installed $program not signed"
    done
    # The signed programs still run.
    wine "$user_programs/tarvelin-convert.exe" --version >/dev/null ||
        fail "$name: the signed tarvelin-convert does not run"
    wine "$user_programs/uninstall.exe" /CurrentUser /S
    wineserver -w
    [ ! -e "$user_programs" ] || fail "$name: uninstall left $user_programs"
done
[ "$(cd "$build" && sha256sum tarvelin.exe tarvelin-convert.exe)" = "$built_sums" ] ||
    fail "the built programs were changed"

# Without a certificate, nothing is signed and the programs are packed as built.
(unset "${!TARVELIN_SIGN_@}" && package plain) || fail "unsigned packaging failed: $(cat "$work/plain/said")"
for file in tarvelin-setup.exe tarvelin.msi; do
    unsigned "$work/plain/$file" || fail "$file signed without a certificate"
done
[ "$(cd "$work/plain/programs" && sha256sum tarvelin.exe tarvelin-convert.exe)" = "$built_sums" ] ||
    fail "the programs packed unsigned differ from the built ones"

# Half a certificate stops the build rather than ship unsigned.
if (unset "${!TARVELIN_SIGN_@}" && export TARVELIN_SIGN_CERT="$work/cert.pem" && package half); then
    fail "a certificate without its key was accepted"
fi
grep -q "TARVELIN_SIGN_CERT and TARVELIN_SIGN_KEY go together" "$work/half/said" ||
    fail "half a certificate: $(cat "$work/half/said")"
echo "1 passed, 0 failed"
