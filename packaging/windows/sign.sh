#!/usr/bin/env bash
# Signs Windows programs and packages with osslsigncode (Authenticode, SHA-256) when a certificate
# is given in the environment; without one, leaves them as they are. The build calls it for the
# programs the installers pack, the NSIS installer and its uninstaller, and the MSI package.
#   sign.sh FILE...                 signs each FILE in place
#   sign.sh --copy DIR FILE...      copies each FILE into DIR, then signs the copies there
# The certificate, either:
#   TARVELIN_SIGN_PKCS12      a PKCS#12 file (.pfx, .p12) holding the certificate and its key
#   TARVELIN_SIGN_CERT        the certificate (PEM, or DER / SPC), with its chain if any, and
#   TARVELIN_SIGN_KEY         its private key (PEM or DER)
# and the key's password, if it has one, either:
#   TARVELIN_SIGN_PASSWORD_FILE   a file holding it
#   TARVELIN_SIGN_PASSWORD        the password itself
# Optional: TARVELIN_SIGN_TIMESTAMP, the URL of an RFC 3161 time-stamping server, so that the
# signature outlives the certificate.
# The password never reaches a command line, where other users could read it: osslsigncode reads
# it from a file (a private temporary one when it came in the environment).
set -euo pipefail

copy_to=
if [ "${1:-}" = --copy ]; then
    copy_to=$2
    shift 2
    mkdir -p "$copy_to"
fi
files=()
for file in "$@"; do
    if [ -n "$copy_to" ]; then
        cp "$file" "$copy_to/"
        file="$copy_to/$(basename "$file")"
    fi
    files+=("$file")
done

pkcs12=${TARVELIN_SIGN_PKCS12:-}
cert=${TARVELIN_SIGN_CERT:-}
key=${TARVELIN_SIGN_KEY:-}
if [ -z "$pkcs12$cert$key" ]; then
    exit 0
fi
fail() { echo "sign.sh: $*" >&2; exit 1; }
# Half a certificate is a mistake to stop on, not a reason to ship unsigned.
if [ -n "$pkcs12" ]; then
    [ -z "$cert$key" ] || fail "give TARVELIN_SIGN_PKCS12, or TARVELIN_SIGN_CERT and TARVELIN_SIGN_KEY, not both"
    [ -r "$pkcs12" ] || fail "TARVELIN_SIGN_PKCS12: cannot read $pkcs12"
    credentials=(-pkcs12 "$pkcs12")
else
    [ -n "$cert" ] && [ -n "$key" ] || fail "TARVELIN_SIGN_CERT and TARVELIN_SIGN_KEY go together"
    [ -r "$cert" ] || fail "TARVELIN_SIGN_CERT: cannot read $cert"
    [ -r "$key" ] || fail "TARVELIN_SIGN_KEY: cannot read $key"
    credentials=(-certs "$cert" -key "$key")
fi
command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (apt-get install osslsigncode)"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if [ -n "${TARVELIN_SIGN_PASSWORD_FILE:-}" ]; then
    [ -r "$TARVELIN_SIGN_PASSWORD_FILE" ] || fail "TARVELIN_SIGN_PASSWORD_FILE: cannot read it"
    credentials+=(-readpass "$TARVELIN_SIGN_PASSWORD_FILE")
elif [ -n "${TARVELIN_SIGN_PASSWORD:-}" ]; then
    (umask 077 && printf '%s' "$TARVELIN_SIGN_PASSWORD" >"$tmp/password")
    credentials+=(-readpass "$tmp/password")
fi
timestamp=()
if [ -n "${TARVELIN_SIGN_TIMESTAMP:-}" ]; then
    timestamp=(-ts "$TARVELIN_SIGN_TIMESTAMP")
fi

for file in "${files[@]}"; do
    # osslsigncode writes a new file; the signed one replaces the original only when complete.
    rm -f "$tmp/signed"
    osslsigncode sign "${credentials[@]}" "${timestamp[@]}" -h sha256 -n Tarvelin \
        -in "$file" -out "$tmp/signed" >"$tmp/log" 2>&1 ||
        fail "could not sign $file: $(cat "$tmp/log")"
    cat "$tmp/signed" >"$file"
done
