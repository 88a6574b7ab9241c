#!/bin/bash
# The program as a user starts it, offscreen on temporary Library folders: "--help" and "--version" print, and an
# unknown option is refused (also without a display), none of them starting anything; without an X display the X11
# platform is refused with a sentence, which in a Wayland session names XWayland; internal lines go to the log
# file, not the terminal; it comes up, paints its window and quits with 0, also when
# the session ends it (SIGTERM), closing its store cleanly; a second start on the same Library asks the first to
# bring its window forward and exits 0, also when its runtime folder differs or is unset; a start on another
# Library runs beside it; the lock of a killed process is taken over, and so is an empty one; a FIFO at the log's
# or the lock's place holds nothing up, nor does a link, leading somewhere or nowhere, at the log's, the lock's,
# the store's or the journal's place, and none is followed.
set -u
parlane="$1"
export QT_QPA_PLATFORM=offscreen
unset PARLANE_UI_TEST
work=$(mktemp -d)
trap 'kill ${first:-} ${other:-} ${third:-} ${ended:-} 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.log; do echo "== $f"; tail -20 "$f"; done; exit 1; }
source "$(dirname "$0")/wait_for.sh"

PARLANE_LIBRARY_DIR="$work/help" timeout "$waitLimit" "$parlane" --help >"$work/help.log" 2>"$work/help.err" || fail "--help did not end with 0"
for word in --help --quit-after-launch --announce-first-paint --close-window-after-launch PARLANE_LIBRARY_DIR \
  PARLANE_APPEARANCE; do
  grep -q -- "$word" "$work/help.log" || fail "--help did not name $word"
done
[ -s "$work/help.err" ] && fail "--help wrote to stderr"
[ -e "$work/help" ] && fail "--help touched the Library"
PARLANE_LIBRARY_DIR="$work/bad" timeout "$waitLimit" "$parlane" --quit-after-launch --no-such-option >"$work/bad.log" 2>"$work/bad.err"
[ $? -eq 2 ] || fail "an unknown option did not end with 2"
grep -q "unknown option '--no-such-option'" "$work/bad.err" || fail "an unknown option was not named on stderr"
[ -s "$work/bad.log" ] && fail "an unknown option started the program"
[ -e "$work/bad" ] && fail "an unknown option touched the Library"
# Without a display Qt would abort: every option is checked before it starts, Qt's own ones passed over.
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb PARLANE_LIBRARY_DIR="$work/bad" timeout "$waitLimit" "$parlane" \
  -platform xcb --bogus >"$work/nodisplay.log" 2>"$work/nodisplay.err"
rc=$?
[ $rc -eq 2 ] || fail "an unknown option without a display ended with $rc, not 2: $(cat "$work/nodisplay.err")"
[ "$(cat "$work/nodisplay.err")" = "parlane: unknown option '--bogus'
Try 'parlane --help' for the options." ] || fail "an unknown option without a display said: $(cat "$work/nodisplay.err")"
# With the X11 platform and no X server at the display (ssh, a text console, a display that is gone), it says so and
# ends with 1 instead of Qt's abort, touching nothing.
for given in "" ":4242"; do
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PARLANE_LIBRARY_DIR="$work/nox" timeout "$waitLimit" "$parlane" \
    ${given:+--display "$given"} >"$work/nox.log" 2>"$work/nox.err"
  rc=$?
  said="parlane: cannot open the X display ${given:-(DISPLAY is not set)}; Parlane needs a graphical session."
  [ $rc -eq 1 ] || fail "a start without an X display${given:+ at $given} ended with $rc, not 1: $(cat "$work/nox.err")"
  [ "$(cat "$work/nox.err")" = "$said" ] || fail "a start without an X display said: $(cat "$work/nox.err")"
  [ -e "$work/nox" ] && fail "a start without an X display touched the Library"
done
# A Wayland session without XWayland is a graphical session all the same: what it lacks is said.
env -u DISPLAY -u QT_QPA_PLATFORM WAYLAND_DISPLAY=wayland-0 PARLANE_LIBRARY_DIR="$work/nox" timeout "$waitLimit" \
  "$parlane" >"$work/wayland.log" 2>"$work/wayland.err"
rc=$?
said="parlane: cannot open the X display (DISPLAY is not set); Parlane runs on X11, and needs XWayland in a Wayland session."
[ $rc -eq 1 ] || fail "a Wayland start without an X display ended with $rc, not 1: $(cat "$work/wayland.err")"
[ "$(cat "$work/wayland.err")" = "$said" ] || fail "a Wayland start without an X display said: $(cat "$work/wayland.err")"
[ -e "$work/nox" ] && fail "a Wayland start without an X display touched the Library"
env -u DISPLAY PARLANE_LIBRARY_DIR="$work/bad" timeout "$waitLimit" "$parlane" --version >"$work/version.log" 2>&1 ||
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
PARLANE_LIBRARY_DIR="$work/a" timeout "$waitLimit" "$parlane" >"$work/second.log" 2>&1 || fail "the second start did not exit with 0"
waitFor 'grep -q "another start asked for the studio window" "$work/first.log"' || fail "the first did not hear the second"
kill -0 $first 2>/dev/null || fail "the first start ended"
grep -q "studio window shown" "$work/second.log" && fail "the second start opened a window"

PARLANE_LIBRARY_DIR="$work/b" "$parlane" >"$work/other.log" 2>&1 &
other=$!
waitFor 'grep -q "studio window shown" "$work/other.log"' || fail "a start on another Library did not run beside"

kill -KILL $first; wait $first 2>/dev/null
PARLANE_LIBRARY_DIR="$work/a" timeout "$waitLimit" "$parlane" --quit-after-launch >"$work/after.log" 2>&1 || fail "the lock of a killed process was not taken over"
grep -q "studio window shown" "$work/after.log" || fail "the start after the kill did not show its window"

: >"$work/a/parlane.lock" # what a crash between creating the lock and writing it leaves
PARLANE_LIBRARY_DIR="$work/a" timeout "$waitLimit" "$parlane" --quit-after-launch >"$work/empty-lock.log" 2>&1 || fail "a start on an empty lock did not end with 0"
grep -q "running unguarded" "$work/empty-lock.log" && fail "an empty lock that nobody held was not taken over"
grep -q "studio window shown" "$work/empty-lock.log" || fail "the start on an empty lock did not show its window"
# A start from a cron job, su, ssh or a service has another runtime folder, or none: it still finds the running one.
mkdir -m 700 "$work/run-a" "$work/run-b"
XDG_RUNTIME_DIR="$work/run-a" PARLANE_LIBRARY_DIR="$work/c" "$parlane" >"$work/c-first.log" 2>&1 &
third=$!
waitFor 'grep -q "studio window shown" "$work/c-first.log"' || fail "the first start on c did not show its window"
XDG_RUNTIME_DIR="$work/run-b" PARLANE_LIBRARY_DIR="$work/c" timeout "$waitLimit" "$parlane" >"$work/c-other-runtime.log" 2>&1 ||
  fail "a start under another runtime folder did not exit with 0"
env -u XDG_RUNTIME_DIR PARLANE_LIBRARY_DIR="$work/c" timeout "$waitLimit" "$parlane" >"$work/c-no-runtime.log" 2>&1 ||
  fail "a start without a runtime folder did not exit with 0"
waitFor '[ "$(grep -c "another start asked for the studio window" "$work/c-first.log")" = 2 ]' ||
  fail "the first did not hear both starts"
grep -q "studio window shown" "$work/c-other-runtime.log" "$work/c-no-runtime.log" && fail "a second instance ran"
kill -0 $third 2>/dev/null || fail "the first start on c ended"

mkdir -p "$work/d/Logs/Parlane"
mkfifo "$work/d/Logs/Parlane/parlane.log" "$work/d/parlane.lock"
PARLANE_LIBRARY_DIR="$work/d" timeout "$waitLimit" "$parlane" --quit-after-launch >"$work/fifo.log" 2>&1 ||
  fail "a FIFO at the log's or the lock's place held the start-up"
grep -q "studio window shown" "$work/fifo.log" || fail "the start beside the FIFOs did not show its window"
# Links at the places of our own files (the log, the lock, the store, its journal): a log or store kept on another
# disk, mounted (the link leads to a file) or not (it leads nowhere). Each is refused with a line saying so, and
# the start comes up; nothing is written, made or made private through a link.
mkdir -p "$work/targets/unmounted"
for name in log lock store pending; do echo "theirs" >"$work/targets/$name"; chmod 644 "$work/targets/$name"; done
for kind in dangling existing; do
  lib="$work/links-$kind"
  mkdir -p "$lib/Logs/Parlane" "$lib/Application Support"
  if [ $kind = dangling ]; then to="$work/targets/unmounted/gone"; else to="$work/targets"; fi
  ln -s "$to/log" "$lib/Logs/Parlane/parlane.log"
  ln -s "$to/lock" "$lib/parlane.lock"
  ln -s "$to/store" "$lib/Application Support/default.store"
  ln -s "$to/pending" "$lib/Application Support/default.store.pending"
  PARLANE_LIBRARY_DIR="$lib" timeout "$waitLimit" "$parlane" --quit-after-launch >"$work/links-$kind.log" 2>&1 ||
    fail "a $kind link at the places of our files held or failed the start-up"
  grep -q "studio window shown" "$work/links-$kind.log" || fail "the start beside $kind links did not show its window"
  for said in "cannot open the log file $lib/Logs/Parlane/parlane.log: a symbolic link, which is not followed" \
    "cannot take the lock in $lib (a symbolic link, which is not followed)" \
    "cannot open $lib/Application Support/default.store.pending, where takes wait that cannot be saved yet: a symbolic link, which is not followed" \
    "a symbolic link, which is not followed) (SQLite error 26)"; do
    grep -qF "$said" "$work/links-$kind.log" || fail "a $kind link was not named: $said"
  done
  [ -L "$lib/Logs/Parlane/parlane.log" ] && [ -L "$lib/parlane.lock" ] && [ -L "$lib/Application Support/default.store.pending" ] ||
    fail "a $kind link at the place of our files was replaced"
  [ -f "$lib/Application Support/default.store" ] && [ ! -L "$lib/Application Support/default.store" ] ||
    fail "no fresh store in place of the $kind link"
done
[ -z "$(ls -A "$work/targets/unmounted")" ] || fail "a dangling link made a file where it pointed"
for name in log lock store pending; do
  [ "$(cat "$work/targets/$name")" = theirs ] || fail "the $name link's target was written to"
  [ "$(stat -c %a "$work/targets/$name")" = 644 ] || fail "the $name link's target was made private"
done

# Every signal that ends a session (the session's end, Ctrl+C, the terminal or ssh session closing) takes the awaited
# quit: it ends with 0, the store closed cleanly, the lock and the sockets gone.
source "$(dirname "$0")/awaited_quit.sh"
mkdir -m 700 "$work/run-signals"
for sig in TERM INT HUP; do
  lib="$work/signal-$sig"
  XDG_RUNTIME_DIR="$work/run-signals" PARLANE_LIBRARY_DIR="$lib" "$parlane" >"$work/signal-$sig.log" 2>&1 &
  ended=$!
  waitFor 'grep -q "studio window shown" "$work/signal-$sig.log"' || fail "the start to be ended by SIG$sig did not show its window"
  kill -$sig $ended
  wait $ended
  rc=$?
  ended=
  expectAwaitedQuit "SIG$sig" $rc "$work/signal-$sig.log" "$lib" "$work/run-signals"
done

# A running Parlane that is stopped answers nobody: each later start says so and ends with 1, and none runs; once it
# goes on, the requests of those starts open nothing, and a start hands over to it again.
PARLANE_LIBRARY_DIR="$work/stopped" "$parlane" >"$work/stopped.log" 2>&1 &
stopped=$!
waitFor 'grep -q "studio window shown" "$work/stopped.log"' || fail "the start to be stopped did not show its window"
kill -STOP $stopped
starts=()
for i in 1 2 3 4; do
  PARLANE_LIBRARY_DIR="$work/stopped" timeout "$((2 * waitLimit))" "$parlane" >"$work/stopped-start-$i.log" 2>&1 &
  starts+=($!)
done
problem=
for i in 1 2 3 4; do
  wait ${starts[$((i - 1))]}
  rc=$?
  [ $rc -eq 1 ] || problem="start $i beside a stopped Parlane ended with $rc, not 1"
  grep -q "Another Parlane (process $stopped) is stopped, so it is not responding.*kill -CONT $stopped" \
    "$work/stopped-start-$i.log" ||
    problem="start $i beside a stopped Parlane did not say so"
  grep -q "studio window shown" "$work/stopped-start-$i.log" && problem="start $i beside a stopped Parlane ran"
done
kill -CONT $stopped
[ -z "$problem" ] || { kill $stopped; wait $stopped; fail "$problem"; }
PARLANE_LIBRARY_DIR="$work/stopped" timeout "$waitLimit" "$parlane" >"$work/resumed.log" 2>&1 ||
  { kill $stopped; wait $stopped; fail "a start beside the Parlane that went on did not exit with 0"; }
grep -q "studio window shown" "$work/resumed.log" && { kill $stopped; wait $stopped; fail "a second instance ran"; }
# The requests of the four starts that ended wait in its queue: it drops them, and only the last start's opens the window.
stoppedLog="$work/stopped/Logs/Parlane/parlane.log"
waitFor '[ "$(grep -c "dropped a request to open the window" "$stoppedLog")" = 4 ] &&
  grep -q "another start asked for the studio window" "$stoppedLog"' ||
  { kill $stopped; wait $stopped; fail "the requests of the starts that ended were not dropped"; }
[ "$(grep -c "another start asked for the studio window" "$stoppedLog")" = 1 ] ||
  { kill $stopped; wait $stopped; fail "a start that ended had the window opened"; }
kill -TERM $stopped
wait $stopped || fail "the Parlane that was stopped did not quit with 0"

# A listener at the Library's socket that is no Parlane (it never answers), with no lock held anywhere, holds no start
# back: the start runs.
mkdir -p "$work/bare"
perl -MIO::Socket::UNIX -MSocket -e '$| = 1; my $listener = IO::Socket::UNIX->new(Type => SOCK_STREAM,
  Local => $ARGV[0], Listen => 16) or die "$!"; print "listening\n"; sleep 600' "$work/bare/parlane.socket" \
  >"$work/bare-listener.log" 2>&1 &
bare=$!
waitFor 'grep -q listening "$work/bare-listener.log"' || { kill $bare; wait $bare; fail "the bare listener did not listen"; }
env -u XDG_RUNTIME_DIR PARLANE_LIBRARY_DIR="$work/bare" timeout "$((2 * waitLimit))" "$parlane" --quit-after-launch >"$work/bare.log" 2>&1
rc=$?
kill $bare
wait $bare
[ $rc -eq 0 ] || fail "a start beside a listener that does not answer ended with $rc"
grep -q "studio window painted" "$work/bare.log" || fail "a start handed over to a listener that does not answer"
echo "program checks hold"
