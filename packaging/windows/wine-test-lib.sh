# What the installer tests share, sourced by each: where Wine puts each scope's programs, and how
# its registry is read. Needs WINEPREFIX, the prefix made for the tests.
: "${WINEPREFIX:?set WINEPREFIX to the prefix made for the tests}"
fail() { echo "FAIL: $*"; exit 1; }
# A command that stops a test under set -e, where no check names it, still says which it was.
set -o errtrace
trap 'echo "FAIL: ${BASH_SOURCE[0]##*/}:$LINENO: $BASH_COMMAND (exit $?)"' ERR
# Wine's first start in a test has failed at times (once in 0.2 s, saying nothing): tried again.
for attempt in 1 2 3; do
    user=$(wine cmd /c 'echo %USERNAME%' 2>/dev/null | tr -d '\r') && [ -n "$user" ] && break
    [ "$attempt" -lt 3 ] || fail "wine did not start"
    sleep 2
done
machine_programs="$WINEPREFIX/drive_c/Program Files/Tarvelin"
user_programs="$WINEPREFIX/drive_c/users/$user/AppData/Local/Programs/Tarvelin"
machine_environment='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
# A registry key's values, as reg lists them, or nothing.
values() { wine reg query "$@" 2>/dev/null | tr -d '\r' || true; }
# listed LISTING NAME: the data of the value NAME in a key's listing, or nothing.
listed() { grep -i "^ *$2 " <<<"$1" | sed 's/.*REG_[A-Z_]*[[:space:]]*//' || true; }
# The data of a registry value, or nothing.
value() { listed "$(values "$1" /v "$2")" "$2"; }
has_key() { wine reg query "$1" >/dev/null 2>&1; }
