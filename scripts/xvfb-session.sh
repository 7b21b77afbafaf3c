#!/usr/bin/env bash
# Runs a command on a private Xvfb display with a compositor and a session bus.
#   xvfb-session.sh [--screenshot FILE --seconds N] -- command args...
# With --screenshot the command runs until it shows a window and N seconds more, the screen is
# saved to FILE, and the command is then asked to quit with SIGTERM; a command that ended before
# is a failure. Without it the command runs to its end.
set -euo pipefail
shot=""; seconds=8
while [ $# -gt 0 ]; do
  case "$1" in
    --screenshot) shot=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--screenshot FILE --seconds N] -- command..." >&2; exit 2; }

if [ -z "${ORDAVO_IN_XVFB:-}" ]; then
  export ORDAVO_IN_XVFB=1
  # Xvfb picks a free display itself and reports it once it accepts clients: choosing one here
  # races with other sessions started at the same moment (parallel tests).
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$display_file"' EXIT
  for _ in $(seq 1 200); do [ -s "$display_file" ] && break; sleep 0.05; done
  [ -s "$display_file" ] || { echo "xvfb-session: Xvfb did not start" >&2; exit 1; }
  display=":$(head -n1 "$display_file")"
  rm -f "$display_file"
  export DISPLAY=$display
  xcompmgr -n >/dev/null 2>&1 &
  comp_pid=$!
  trap 'kill $comp_pid $xvfb_pid 2>/dev/null || true' EXIT
fi

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-daemon >/dev/null; then
  bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | sed -n 1p)
  bus_pid=$(echo "$bus" | sed -n 2p)
  trap 'kill $bus_pid ${comp_pid:-} ${xvfb_pid:-} 2>/dev/null || true' EXIT
fi

if [ -z "$shot" ]; then
  "$@"
  exit $?
fi
"$@" &
app_pid=$!
# The seconds count from the program's first window, so a slow start still gets its screenshot.
for _ in $(seq 1 1200); do
  kill -0 $app_pid 2>/dev/null || break
  xdotool search --onlyvisible --pid $app_pid --name . >/dev/null 2>&1 && break
  sleep 0.05
done
sleep "$seconds"
if ! kill -0 $app_pid 2>/dev/null; then
  status=0
  wait $app_pid || status=$?
  echo "xvfb-session: the program ended before the screenshot (exit status $status)" >&2
  exit 1
fi
import -window root "$shot"
echo "Screenshot saved to $shot"
kill -TERM $app_pid 2>/dev/null || true
wait $app_pid || true
