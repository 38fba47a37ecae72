# shellcheck shell=bash
# Sourced by openmsx-run.sh and scripts/play-msx.sh. run_forwarding CMD ARGS...
# runs the command in the background and waits for it to end. A SIGINT or
# SIGTERM sent to the script meanwhile goes on to the command as SIGTERM (a
# command started in the background ignores SIGINT), and the script keeps
# waiting until the command has gone, so that what it cleans up afterwards (a
# throw-away HOME) is no longer in use. Sets run_status to the command's exit
# status and run_signal to the signal received (INT or TERM; empty if none).
# shellcheck disable=SC2034  # run_status and run_signal are for the caller
run_forwarding() {
  run_signal="" run_status=0
  "$@" &
  run_child=$!
  trap 'run_signal=TERM; kill -TERM "$run_child" 2>/dev/null || true' TERM
  trap 'run_signal=INT; kill -TERM "$run_child" 2>/dev/null || true' INT
  # A trapped signal cuts the wait short; the command may still be running.
  wait "$run_child" || run_status=$?
  while kill -0 "$run_child" 2>/dev/null; do
    run_status=0
    wait "$run_child" || run_status=$?
  done
  trap - TERM INT
}

# Ends the script by the signal run_forwarding received, if any, so that its
# caller sees it killed as it was meant to be (the EXIT trap still runs).
die_by_forwarded_signal() {
  if [ -n "$run_signal" ]; then
    trap - "$run_signal"
    kill -"$run_signal" $$
  fi
}
