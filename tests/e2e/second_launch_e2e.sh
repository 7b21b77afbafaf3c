#!/usr/bin/env bash
# The real program, launched again while it runs, under a private Xvfb display:
#   second_launch_e2e.sh PROGRAM SOURCE_DIR
# - a second launch exits with status 0 and leaves no window behind; the first keeps running;
# - an "ordavo:" link opened with xdg-open through the installed desktop entry starts the
#   program, which hands over and exits with status 0;
# - the socket is private while the program runs and gone after SIGTERM;
# - after SIGKILL the stale socket is replaced by the next instance.
# The program's socket lives in /tmp under a fixed name, so the test runs in a mount namespace of
# its own with a private /tmp (the real one, and other tests' instances, are never touched).
# Exit status 77: skipped (no way to get a private /tmp here).
set -euo pipefail
program=$1
source_dir=$2

if [ -z "${ORDAVO_E2E_PRIVATE_TMP:-}" ]; then
  if ! unshare --mount --propagation private true 2>/dev/null; then
    echo "SKIP: cannot make a private /tmp (unshare --mount needs root or user namespaces)"
    exit 77
  fi
  exec env ORDAVO_E2E_PRIVATE_TMP=1 unshare --mount --propagation private bash "$0" "$@"
fi

work=$(mktemp -d /var/tmp/ordavo-e2e.XXXXXX)
mkdir -m 1777 "$work/tmp"
mount --bind "$work/tmp" /tmp
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  umount /tmp 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
export XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_DIRS=/usr/share
mkdir -p "$HOME"
socket=/tmp/com_ordavo_desktop_si.sock

fail() { echo "FAIL: $*"; exit 1; }
# Waits for a condition (a command) for up to $1 seconds.
wait_for() {
  local seconds=$1; shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}
running() { kill -0 "$1" 2>/dev/null; }
not_running() { ! kill -0 "$1" 2>/dev/null; }
visible_windows() { xwininfo -root -children | grep -c '^ *0x' || true; }

Xvfb -displayfd 5 -screen 0 1600x1000x24 -nolisten tcp 5>"$work/display" >/dev/null 2>&1 &
pids+=($!)
wait_for 10 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

start_first() {
  "$program" >"$work/first.log" 2>&1 &
  first=$!
  pids+=("$first")
  wait_for 20 test -S "$socket" || fail "the first instance did not listen ($(cat "$work/first.log"))"
}

echo "--- a second launch hands over"
start_first
mode=$(stat -c '%a %U' "$socket")
[ "$mode" = "600 $(id -un)" ] || fail "socket mode/owner is $mode"
before=$(visible_windows)
status=0
timeout 20 "$program" "ordavo://second-launch" || status=$?
[ $status -eq 0 ] || fail "the second launch exited with $status"
[ "$(visible_windows)" -eq "$before" ] || fail "the second launch left a window behind"
running "$first" || fail "the first instance ended"

echo "--- xdg-open with the installed desktop entry"
mkdir -p "$work/bin"
cat >"$work/bin/ordavo-desktop" <<WRAPPER
#!/bin/sh
"$program" "\$@"
echo "\$? \$*" >>"$work/launches"
WRAPPER
chmod +x "$work/bin/ordavo-desktop"
"$source_dir/scripts/install-desktop-entry.sh" "$work/bin/ordavo-desktop" >/dev/null
[ "$(xdg-mime query default x-scheme-handler/ordavo)" = ordavo-desktop.desktop ] || fail "not registered"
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
