#!/usr/bin/env bash
# Runs a command on a private Xvfb display with a compositor and a session bus.
#   xvfb-session.sh [--screenshot FILE --seconds N] -- command args...
# With --screenshot the command runs for N seconds, the screen is saved to FILE, and the command
# is then asked to quit with SIGTERM. Without it the command runs to its end.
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
  for n in $(seq 90 140); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }; done
  Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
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
sleep "$seconds"
import -window root "$shot"
echo "Screenshot saved to $shot"
kill -TERM $app_pid 2>/dev/null || true
wait $app_pid || true
