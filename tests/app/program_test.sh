#!/bin/bash
# The program as a user starts it, offscreen on temporary Library folders: it comes up, paints its window and
# quits with 0; a second start on the same Library asks the first to bring its window forward and exits 0; a start
# on another Library runs beside it; the lock of a killed process is taken over, and so is an empty one.
set -u
parlane="$1"
export QT_QPA_PLATFORM=offscreen
unset PARLANE_UI_TEST
work=$(mktemp -d)
trap 'kill ${first:-} ${other:-} 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.log; do echo "== $f"; tail -20 "$f"; done; exit 1; }
# Polls briefly (the program's own start-up, not a timer under test).
waitFor() { for _ in $(seq 1 300); do eval "$1" && return 0; sleep 0.05; done; return 1; }

PARLANE_LIBRARY_DIR="$work/a" "$parlane" --quit-after-launch >"$work/once.log" 2>&1 || fail "a start and quit did not end with 0"
grep -q "studio window painted" "$work/once.log" || fail "the studio window was not painted before the quit"
grep -q "studio window shown on History" "$work/once.log" || fail "the studio window did not open on History"
grep -q "key binds registered: 9" "$work/once.log" || fail "the nine key binds were not registered"

PARLANE_LIBRARY_DIR="$work/a" "$parlane" >"$work/first.log" 2>&1 &
first=$!
waitFor 'grep -q "studio window shown" "$work/first.log"' || fail "the first start did not show its window"
PARLANE_LIBRARY_DIR="$work/a" timeout 20 "$parlane" >"$work/second.log" 2>&1 || fail "the second start did not exit with 0"
waitFor 'grep -q "another start asked for the studio window" "$work/first.log"' || fail "the first did not hear the second"
kill -0 $first 2>/dev/null || fail "the first start ended"
grep -q "studio window shown" "$work/second.log" && fail "the second start opened a window"

PARLANE_LIBRARY_DIR="$work/b" "$parlane" >"$work/other.log" 2>&1 &
other=$!
waitFor 'grep -q "studio window shown" "$work/other.log"' || fail "a start on another Library did not run beside"

kill -KILL $first; wait $first 2>/dev/null
PARLANE_LIBRARY_DIR="$work/a" timeout 20 "$parlane" --quit-after-launch >"$work/after.log" 2>&1 || fail "the lock of a killed process was not taken over"
grep -q "studio window shown" "$work/after.log" || fail "the start after the kill did not show its window"

: >"$work/a/parlane.lock" # what a crash between creating the lock and writing it leaves
PARLANE_LIBRARY_DIR="$work/a" timeout 20 "$parlane" --quit-after-launch >"$work/empty-lock.log" 2>&1 || fail "a start on an empty lock did not end with 0"
grep -q "running unguarded" "$work/empty-lock.log" && fail "an empty lock that nobody held was not taken over"
grep -q "studio window shown" "$work/empty-lock.log" || fail "the start on an empty lock did not show its window"
echo "program checks hold"
