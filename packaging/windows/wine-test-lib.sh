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
# reg_query ARGUMENTS...: what `wine reg query` lists, or exit status 1 when the key or value is
# not there, as reg says on its standard output; its standard error goes nowhere, as a wineserver
# it starts would hold a pipe open. Under load Wine has answered a query with nothing at all, as
# if reg had not started: such a query is asked again, and after five silences gives status 2.
reg_query() {
    local answer code attempt
    for attempt in 1 2 3 4 5; do
        code=0
        answer=$(wine reg query "$@" 2>/dev/null | tr -d '\r') || code=$?
        if [ "$code" = 0 ] && grep -q '^HKEY_' <<<"$answer"; then
            printf '%s\n' "$answer"
            return 0
        fi
        grep -q 'Unable to find' <<<"$answer" && return 1
        sleep 1
    done
    echo "reg query $* answered nothing" >&2
    return 2
}
# A registry key's values, as reg lists them, or nothing.
values() { reg_query "$@" || true; }
# listed LISTING NAME: the data of the value NAME in a key's listing, or nothing.
listed() { grep -i "^ *$2 " <<<"$1" | sed 's/.*REG_[A-Z_]*[[:space:]]*//' || true; }
# The data of a registry value, or nothing.
value() { listed "$(values "$1" /v "$2")" "$2"; }
has_key() { reg_query "$1" >/dev/null; }
