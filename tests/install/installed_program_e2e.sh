#!/usr/bin/env bash
# The installed program, from `cmake --install` of the end-to-end test build (loopback hosts)
# into a scratch prefix, under a private Xvfb display and a private /tmp:
#   installed_program_e2e.sh E2E_BUILD_DIR SOURCE_DIR
# - PREFIX/bin/ordavo-desktop starts the client: the running process is the bundle's executable,
#   and it shows the splash card;
# - an "ordavo:" link opened with xdg-open goes through the installed desktop entry (found through
#   XDG_DATA_DIRS and the desktop database the install refreshed) to the installed program: while
#   the client runs that launch hands over and exits with status 0; with none running it starts
#   the client.
# Exit status 77: skipped (no private /tmp here).
set -euo pipefail
e2e_build=$1
source_dir=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

if [ -z "${ORDAVO_E2E_PRIVATE_TMP:-}" ]; then
  # Installed before the private /tmp can hide a build tree that lies below /tmp.
  ORDAVO_TEST_PREFIX=$(mktemp -d /var/tmp/ordavo-installed.XXXXXX)
  export ORDAVO_TEST_PREFIX
  trap 'rm -rf "$ORDAVO_TEST_PREFIX"' EXIT  # only when the namespace cannot be made
  cmake --install "$e2e_build" --prefix "$ORDAVO_TEST_PREFIX" >/dev/null
fi
prefix=$ORDAVO_TEST_PREFIX
program="$prefix/bin/ordavo-desktop"
# shellcheck source=../e2e/lib/private_session.sh
source "$here/../e2e/lib/private_session.sh"
trap 'cleanup; rm -rf "$prefix"' EXIT
installed="$prefix/bin/ordavo-desktop"
bundle_exe="$prefix/lib/ordavo-desktop/ordavo-desktop"
export XDG_DATA_DIRS="$prefix/share:/usr/share"
hold_service_port "$work/port.log"
pids+=("$held_port_pid")

# The process that listens on the single-instance socket runs the bundle's executable.
instance_of_bundle() { [ "$(readlink "/proc/$1/exe")" = "$bundle_exe" ]; }
splash_on_screen() { import -window root "$work/screen.png" && shows_splash "$work/screen.png"; }
# The process that runs the bundle's executable (the prefix is this test's own).
bundle_process() {
  local proc
  for proc in /proc/[0-9]*; do
    if [ "$(readlink "$proc/exe" 2>/dev/null)" = "$bundle_exe" ]; then echo "${proc#/proc/}"; return 0; fi
  done
  return 1
}

echo "--- bin/ordavo-desktop starts the client from the bundle"
"$installed" >"$work/first.log" 2>&1 &
first=$!
pids+=("$first")
wait_for 30 test -S "$socket" || fail "the installed program did not start ($(cat "$work/first.log"))"
instance_of_bundle "$first" || fail "the running program is $(readlink "/proc/$first/exe"), not the bundle's"
wait_for 30 splash_on_screen || fail "no splash card on the screen"
if [ -n "${ORDAVO_SCREENSHOT_DIR:-}" ]; then
  mkdir -p "$ORDAVO_SCREENSHOT_DIR" && cp "$work/screen.png" "$ORDAVO_SCREENSHOT_DIR/installed-splash.png"
fi

echo "--- an ordavo: link goes through the installed entry and hands over"
[ "$(xdg-mime query default x-scheme-handler/ordavo)" = ordavo-desktop.desktop ] ||
  fail "the installed entry is not the handler of ordavo: links"
timeout 30 xdg-open "ordavo://installed/handover" || fail "the launch through the entry did not hand over"
kill -0 "$first" || fail "the running client ended"

echo "--- with no client running, an ordavo: link starts the installed one"
kill -TERM "$first"
wait "$first" || fail "the client did not quit cleanly"
[ ! -e "$socket" ] || fail "the socket is left after the quit"
xdg-open "ordavo://installed/start" >"$work/linked.log" 2>&1 &
pids+=($!)
wait_for 30 test -S "$socket" || fail "xdg-open started no client ($(cat "$work/linked.log"))"
wait_for 10 bundle_process >/dev/null || fail "the link started another program than the bundle's"
started=$(bundle_process)
pids+=("$started")
kill -TERM "$started"
wait_for 20 not_running "$started" || fail "the client started by the link did not quit"
echo PASS
