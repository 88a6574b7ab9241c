#!/bin/bash
# The desktop entry's StartupWMClass names the class the program's windows carry on X11 (WM_CLASS), so that a
# dock or task bar groups the running program under the entry's icon instead of showing a second one. The
# program runs on an X server of this test's own.
set -u
parlane="$1"
entry="$2"
work=$(mktemp -d)
trap 'kill ${app:-} ${xvfb:-} 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.log; do echo "== $f"; tail -20 "$f"; done; exit 1; }
source "$(dirname "$0")/wait_for.sh"

wanted=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ -n "$wanted" ] || fail "the desktop entry names no StartupWMClass"

Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x900x24 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
waitFor '[ -s "$work/display" ]' || fail "no X server"
export DISPLAY=":$(head -1 "$work/display")"
mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb PARLANE_LIBRARY_DIR="$work/library" \
  "$parlane" --announce-first-paint >"$work/program.log" 2>&1 &
app=$!
waitFor 'grep -q "studio window painted" "$work/program.log"' || fail "the window was not painted"

# Every window of the program that names a class: its instance and class as the X server holds them.
xwininfo -root -children >"$work/windows.log" 2>&1 || fail "xwininfo failed"
classes=$(grep -o '("parlane" "[^"]*")' "$work/windows.log" | sort -u)
[ -n "$classes" ] || fail "no window of the program carries a class"
[ "$classes" = "(\"parlane\" \"$wanted\")" ] || fail "the windows' classes $classes are not the entry's $wanted"
kill -TERM $app
wait $app || fail "the program did not quit with 0"
app=
echo "the desktop entry names the windows' class $wanted"
