#!/usr/bin/env bash
# Runs a check of the window in a real X session, as a user meets it: a virtual screen, a
# window manager that gives focus and activation as a desktop does, keys typed by xdotool, and
# the accessibility bus a screen reader listens to.
#   bash tests/desktop/session.sh PROGRAM CHECK.py [ARGUMENT...]
set -euo pipefail
program=$1
check=$2
shift 2

# A display of its own, so that parallel tests and a user's session are left alone.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
export DISPLAY=:$display
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp &
server=$!
manager=
trap 'kill $manager $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.1
done
openbox >/dev/null 2>&1 &
manager=$!
sleep 0.5

# Qt speaks to the accessibility bus only when asked to, or when a screen reader runs.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
dbus-run-session -- /usr/bin/python3 "$check" "$program" "$@"
