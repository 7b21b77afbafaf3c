#!/usr/bin/env bash
# The running program's main window comes to the front, under a private Xvfb display:
#   second_launch_focus_e2e.sh PROGRAM SOURCE_DIR [--window-manager] [SCREENSHOT]
# - a first launch with an "ordavo:" link starts normally;
# - after the main window was hidden by closing it, a second launch exits with status 0, shows
#   no window of its own, and the main window is visible and focused again: the same window;
# - the same after an "ordavo:" link opened with xdg-open through the installed desktop entry;
# - with --window-manager (openbox; minimising needs one): after it was minimised, a second
#   launch brings it back unminimised, active and focused. Windows are then framed by the
#   manager, so the check that the second launch maps nothing is left to the run without.
# The program is the end-to-end test build; its test service runs on loopback, so the first page
# finishes and the main window shows. Exit status 77: skipped (no private /tmp).
set -euo pipefail
program=$1
source_dir=$2
window_manager=false
screenshot=""
for option in "${@:3}"; do
  case $option in
    --window-manager) window_manager=true ;;
    *) screenshot=$option ;;
  esac
done

# shellcheck source=lib/private_session.sh
source "$(dirname "$0")/lib/private_session.sh"

map_state() { xwininfo -id "$1" 2>/dev/null | sed -n 's/^ *Map State: //p'; }
viewable() { [ "$(map_state "$1")" = IsViewable ]; }
hidden() { [ "$(map_state "$1")" = IsUnMapped ]; }
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
in_front() { viewable "$1" && focused "$1"; }
# The main window: the program's visible top-level window of the main window's width.
find_main() {
  local window
  for window in $(xdotool search --onlyvisible --pid "$first" --name . 2>/dev/null); do
    if [ "$(xwininfo -id "$window" | sed -n 's/^ *Width: //p')" -ge 960 ]; then
      main=$window
      return 0
    fi
  done
  return 1
}
# Start-up has settled: the splash is gone and the main window is the program's only window shown,
# so nothing of the start-up shows the main window again after the test has closed it.
settled() { [ "$(xdotool search --onlyvisible --pid "$first" --name . 2>/dev/null | wc -l)" -eq 1 ]; }
hide_by_closing() {
  python3 "$x11_tool" close "$main"
  wait_for 20 hidden "$main" || fail "closing did not hide the main window"
  running "$first" || fail "closing the main window ended the program"
}

if $window_manager; then
  command -v openbox >/dev/null || fail "openbox is not installed"
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
  disown $!
  wait_for 10 xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 || fail "openbox did not start"
fi
minimised() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Iconic'; }
normal() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Normal'; }

echo "--- a first launch with a link starts normally"
start_service
start_first "ordavo://at/first-launch"
wait_for 60 find_main || fail "no main window within 60 s ($(cat "$work/first.log"))"
wait_for 20 in_front "$main" || fail "the main window is not in front after start-up"
wait_for 60 settled || fail "the splash did not go away"

echo "--- a second launch brings the hidden main window back"
hide_by_closing
$window_manager || watch_maps
status=0
timeout 20 "$program" || status=$?
[ $status -eq 0 ] || fail "the second launch exited with $status"
wait_for 20 in_front "$main" || fail "the main window did not come to the front ($(map_state "$main"))"
$window_manager || maps_seen | while read -r window pid; do
  [ "$pid" = "$first" ] || fail "the second launch showed window $window (process $pid)"
done

if $window_manager; then
  echo "--- a second launch brings the minimised main window back"
  xdotool windowminimize "$main"
  wait_for 20 minimised "$main" || fail "the main window could not be minimised"
  timeout 20 "$program" || fail "the second launch did not hand over"
  wait_for 20 normal "$main" || fail "the main window stayed minimised"
  wait_for 20 in_front "$main" || fail "the main window did not come to the front"
  [ "$(xdotool getactivewindow)" = "$main" ] || fail "the main window is not the active window"
fi

echo "--- an ordavo: link opened with xdg-open brings it back too"
register_link_handler
hide_by_closing
xdg-open "ordavo://open/something"
wait_for 20 test -s "$work/launches" || fail "xdg-open started nothing"
[ "$(cat "$work/launches")" = "0 ordavo://open/something" ] || fail "launch record: $(cat "$work/launches")"
wait_for 20 in_front "$main" || fail "the main window did not come to the front after the link"
find_main && [ "$main" = "$(xdotool getwindowfocus)" ] || fail "the main window was replaced"
if [ -n "$screenshot" ]; then import -window root "$screenshot"; fi

kill -TERM "$first"
wait "$first" || fail "the program did not quit cleanly"
echo "PASS"
