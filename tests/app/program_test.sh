#!/bin/bash
# The program as a user starts it, offscreen on temporary Library folders: "--help" and "--version" print, and an
# unknown option is refused (also without a display), none of them starting anything; internal lines go to the log
# file, not the terminal; it comes up, paints its window and quits with 0, also when
# the session ends it (SIGTERM), closing its store cleanly; a second start on the same Library asks the first to
# bring its window forward and exits 0, also when its runtime folder differs or is unset; a start on another
# Library runs beside it; the lock of a killed process is taken over, and so is an empty one; a FIFO at the log's
# or the lock's place holds nothing up.
set -u
parlane="$1"
export QT_QPA_PLATFORM=offscreen
unset PARLANE_UI_TEST
work=$(mktemp -d)
trap 'kill ${first:-} ${other:-} ${third:-} ${ended:-} 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.log; do echo "== $f"; tail -20 "$f"; done; exit 1; }
# Polls briefly (the program's own start-up, not a timer under test).
waitFor() { for _ in $(seq 1 300); do eval "$1" && return 0; sleep 0.05; done; return 1; }

PARLANE_LIBRARY_DIR="$work/help" timeout 20 "$parlane" --help >"$work/help.log" 2>"$work/help.err" || fail "--help did not end with 0"
for word in --help --quit-after-launch --announce-first-paint --close-window-after-launch PARLANE_LIBRARY_DIR \
  PARLANE_APPEARANCE; do
  grep -q -- "$word" "$work/help.log" || fail "--help did not name $word"
done
[ -s "$work/help.err" ] && fail "--help wrote to stderr"
[ -e "$work/help" ] && fail "--help touched the Library"
PARLANE_LIBRARY_DIR="$work/bad" timeout 20 "$parlane" --quit-after-launch --no-such-option >"$work/bad.log" 2>"$work/bad.err"
[ $? -eq 2 ] || fail "an unknown option did not end with 2"
grep -q "unknown option '--no-such-option'" "$work/bad.err" || fail "an unknown option was not named on stderr"
[ -s "$work/bad.log" ] && fail "an unknown option started the program"
[ -e "$work/bad" ] && fail "an unknown option touched the Library"
# Without a display Qt would abort: every option is checked before it starts, Qt's own ones passed over.
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb PARLANE_LIBRARY_DIR="$work/bad" timeout 20 "$parlane" \
  -platform xcb --bogus >"$work/nodisplay.log" 2>"$work/nodisplay.err"
rc=$?
[ $rc -eq 2 ] || fail "an unknown option without a display ended with $rc, not 2: $(cat "$work/nodisplay.err")"
[ "$(cat "$work/nodisplay.err")" = "parlane: unknown option '--bogus'
Try 'parlane --help' for the options." ] || fail "an unknown option without a display said: $(cat "$work/nodisplay.err")"
env -u DISPLAY PARLANE_LIBRARY_DIR="$work/bad" timeout 20 "$parlane" --version >"$work/version.log" 2>&1 ||
  fail "--version did not end with 0"
grep -qx "Parlane [0-9][0-9.]*" "$work/version.log" || fail "--version printed: $(cat "$work/version.log")"
[ -e "$work/bad" ] && fail "--version touched the Library"

PARLANE_LIBRARY_DIR="$work/a" "$parlane" --quit-after-launch >"$work/once.log" 2>&1 || fail "a start and quit did not end with 0"
grep -q "studio window painted" "$work/once.log" || fail "the studio window was not painted before the quit"
grep -q "studio window shown on History" "$work/once.log" || fail "the studio window did not open on History"
grep -q "key binds registered: 9" "$work/once.log" || fail "the nine key binds were not registered"
grep -qE "^ALSA lib|^Cannot connect to server|jack server|^JackShm" "$work/once.log" &&
  fail "the sound system's own lines on the terminal: $(grep -cE "^ALSA lib|jack" "$work/once.log") of them"
grep -q "^\[" "$work/once.log" && fail "internal lines on the terminal: $(grep "^\[" "$work/once.log" | head -3)"
grep -q "\[quorvale.Parlane:PersistenceBootstrap\] store opened" "$work/a/Logs/Parlane/parlane.log" ||
  fail "the store's opening is not in the log file"

PARLANE_LIBRARY_DIR="$work/ended" "$parlane" >"$work/ended.log" 2>&1 &
ended=$!
waitFor 'grep -q "studio window shown" "$work/ended.log"' || fail "the start to be ended did not show its window"
kill -TERM $ended
wait $ended
rc=$?
ended=
[ $rc -eq 0 ] || fail "SIGTERM did not quit with 0 (exit status $rc)"
grep -q "quitting" "$work/ended.log" || fail "SIGTERM did not take the quit"
store="$work/ended/Application Support/default.store"
[ -f "$store" ] || fail "no store at $store"
[ -e "$store-wal" ] && fail "the store was not closed cleanly: its journal is left"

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
# A start from a cron job, su, ssh or a service has another runtime folder, or none: it still finds the running one.
mkdir -m 700 "$work/run-a" "$work/run-b"
XDG_RUNTIME_DIR="$work/run-a" PARLANE_LIBRARY_DIR="$work/c" "$parlane" >"$work/c-first.log" 2>&1 &
third=$!
waitFor 'grep -q "studio window shown" "$work/c-first.log"' || fail "the first start on c did not show its window"
XDG_RUNTIME_DIR="$work/run-b" PARLANE_LIBRARY_DIR="$work/c" timeout 20 "$parlane" >"$work/c-other-runtime.log" 2>&1 ||
  fail "a start under another runtime folder did not exit with 0"
env -u XDG_RUNTIME_DIR PARLANE_LIBRARY_DIR="$work/c" timeout 20 "$parlane" >"$work/c-no-runtime.log" 2>&1 ||
  fail "a start without a runtime folder did not exit with 0"
waitFor '[ "$(grep -c "another start asked for the studio window" "$work/c-first.log")" = 2 ]' ||
  fail "the first did not hear both starts"
grep -q "studio window shown" "$work/c-other-runtime.log" "$work/c-no-runtime.log" && fail "a second instance ran"
kill -0 $third 2>/dev/null || fail "the first start on c ended"

mkdir -p "$work/d/Logs/Parlane"
mkfifo "$work/d/Logs/Parlane/parlane.log" "$work/d/parlane.lock"
PARLANE_LIBRARY_DIR="$work/d" timeout 20 "$parlane" --quit-after-launch >"$work/fifo.log" 2>&1 ||
  fail "a FIFO at the log's or the lock's place held the start-up"
grep -q "studio window shown" "$work/fifo.log" || fail "the start beside the FIFOs did not show its window"
echo "program checks hold"
