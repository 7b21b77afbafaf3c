#!/usr/bin/env bash
# The real program, launched again while it runs, under a private Xvfb display:
#   second_launch_e2e.sh PROGRAM SOURCE_DIR
# - a second launch exits with status 0 and leaves no window behind; the first keeps running;
# - an "ordavo:" link opened with xdg-open through the installed desktop entry starts the
#   program, which hands over and exits with status 0;
# - the socket is private while the program runs and gone after SIGTERM;
# - after SIGKILL the stale socket is replaced by the next instance.
# The program is the end-to-end test build (its service and update hosts are on loopback).
# Exit status 77: skipped (no way to get a private /tmp here).
set -euo pipefail
program=$1
source_dir=$2

# shellcheck source=lib/private_session.sh
source "$(dirname "$0")/lib/private_session.sh"

echo "--- a second launch hands over"
start_first
mode=$(stat -c '%a %U' "$socket")
[ "$mode" = "600 $(id -un)" ] || fail "socket mode/owner is $mode"
watch_maps
status=0
timeout 20 "$program" "ordavo://second-launch" || status=$?
[ $status -eq 0 ] || fail "the second launch exited with $status"
# Anything mapped meanwhile must belong to the first instance (it may bring its window forward).
maps_seen | while read -r window pid; do
  [ "$pid" = "$first" ] || fail "the second launch showed window $window (process $pid)"
done
running "$first" || fail "the first instance ended"

echo "--- xdg-open with the installed desktop entry"
register_link_handler
xdg-open "ordavo://from/xdg-open?x=1"
wait_for 20 test -s "$work/launches" || fail "xdg-open started nothing"
[ "$(cat "$work/launches")" = "0 ordavo://from/xdg-open?x=1" ] || fail "launch record: $(cat "$work/launches")"
running "$first" || fail "the first instance ended"

echo "--- the socket is gone after a normal quit"
kill -TERM "$first"
wait_for 20 not_running "$first" || fail "SIGTERM did not end the program"
status=0
wait "$first" || status=$?
[ $status -eq 0 ] || fail "the program exited with $status after SIGTERM"
[ ! -e "$socket" ] || fail "the socket file is still there"

echo "--- a stale socket of a killed instance is replaced"
start_first
kill -KILL "$first"
wait "$first" 2>/dev/null || true
[ -S "$socket" ] || fail "no stale socket left to test with"
touch -h -d @1000 "$socket"
"$program" >"$work/first.log" 2>&1 &
first=$!
pids+=("$first")
replaced() { [ "$(stat -c %Y "$socket" 2>/dev/null)" != 1000 ] && [ -S "$socket" ]; }
wait_for 20 replaced || fail "the stale socket was not replaced"
timeout 20 "$program" || fail "a launch after the replacement did not hand over"
running "$first" || fail "the new instance ended"
kill -TERM "$first"
wait "$first" || true

echo "PASS"
