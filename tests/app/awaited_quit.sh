# What the program's awaited quit leaves, for the scripts that end it one way or another (sourced; they give fail).
# expectAwaitedQuit <what ended it> <exit status> <program log> <Library folder> <runtime folder>
expectAwaitedQuit() {
  local how="$1" rc="$2" log="$3" library="$4" runtime="$5" left
  [ "$rc" -eq 0 ] || fail "$how did not quit with 0 (exit status $rc)"
  grep -q "quitting" "$log" || fail "$how did not take the quit"
  [ -f "$library/Application Support/default.store" ] || fail "no store in $library"
  for left in "Application Support/default.store-wal" "Application Support/default.store-shm" parlane.lock parlane.socket; do
    [ -e "$library/$left" ] && fail "$how left $left behind"
  done
  [ -z "$(ls -A "$runtime")" ] || fail "$how left its socket in the runtime folder"
}
