#!/usr/bin/env bash
# Runs a check of the window in a real X session, as a user meets it: a virtual screen, a
# window manager that gives focus and activation as a desktop does, keys typed by xdotool, and
# the accessibility bus a screen reader listens to.
#   bash tests/desktop/session.sh PROGRAM CHECK.py [ARGUMENT...]
set -euo pipefail
program=$1
check=$2
shift 2

# A display of its own, so that parallel tests and a user's session are left alone: the server
# picks a free one itself and writes its number once it listens, so that two sessions started
# at once never take the same one.
numbered=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numbered" &
server=$!
manager=
trap 'kill $manager $server 2>/dev/null || true; rm -f "$numbered"' EXIT
for _ in $(seq 300); do
    [ -s "$numbered" ] && break
    kill -0 "$server" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done
[ -s "$numbered" ] || { echo "Xvfb gave no display" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$numbered")
openbox >/dev/null 2>&1 &
manager=$!
sleep 0.5

# Qt speaks to the accessibility bus only when asked to, or when a screen reader runs.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
dbus-run-session -- /usr/bin/python3 "$check" "$program" "$@"
