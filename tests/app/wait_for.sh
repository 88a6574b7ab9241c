# The scripts' one wait (sourced): polls a condition (the program's own start-up, not a timer under test) until it
# holds. Bounded by the suite's own limit, PARLANE_TEST_WAIT_SECONDS (the build sets it: longer with the
# sanitizers), so that only a hang reaches it, also on a busy machine.
waitLimit=${PARLANE_TEST_WAIT_SECONDS:-30}
waitFor() {
  local end=$((SECONDS + waitLimit))
  until eval "$1"; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.05
  done
}
