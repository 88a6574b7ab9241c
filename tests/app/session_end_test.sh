#!/bin/bash
# A log-out through the X session manager (the desktops of XFCE, MATE, GNOME and Plasma run one) takes the program's
# awaited quit: it ends with 0, its store closed cleanly, its lock and socket gone. The program runs on an X server
# of this test's own, registered with a session manager of the test's own, which then ends the session.
set -u
parlane="$1"
manager="$2"
work=$(mktemp -d)
trap 'exec 4>&- 2>/dev/null; kill ${app:-} ${sm:-} ${xvfb:-} 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.log; do echo "== $f"; tail -20 "$f"; done; exit 1; }
source "$(dirname "$0")/wait_for.sh"
source "$(dirname "$0")/awaited_quit.sh"

Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x900x24 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
waitFor '[ -s "$work/display" ]' || fail "no X server"
export DISPLAY=":$(head -1 "$work/display")"

mkfifo "$work/sm.in"
"$manager" <"$work/sm.in" >"$work/sm.log" 2>&1 &
sm=$!
exec 4>"$work/sm.in"
waitFor '[ -s "$work/sm.log" ]' || fail "the session manager did not come up"
address=$(head -1 "$work/sm.log")

mkdir -m 700 "$work/runtime"
library="$work/library"
SESSION_MANAGER="$address" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb PARLANE_LIBRARY_DIR="$library" \
  "$parlane" >"$work/program.log" 2>&1 &
app=$!
waitFor 'grep -q "studio window shown" "$work/program.log"' || fail "the program did not show its window"
waitFor 'grep -q "registered" "$work/sm.log"' || fail "the program did not register with the session manager"

echo die >&4
# Bounds a failure only: the quit itself takes five seconds at most.
for _ in $(seq 1 1200); do kill -0 $app 2>/dev/null || break; sleep 0.05; done
kill -0 $app 2>/dev/null && fail "the log-out did not end the program"
wait $app
rc=$?
app=
expectAwaitedQuit "the log-out" $rc "$work/program.log" "$library" "$work/runtime"
echo "a log-out quits as the user's Quit does"
