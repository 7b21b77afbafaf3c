# Sourced by end-to-end scripts that run the real program: gives them a mount namespace with a
# private /tmp (the program's single-instance socket has a fixed name there, so neither the real
# one nor another test's instance is ever touched), a private home, and a private Xvfb display.
# The sourcing script is re-executed inside the namespace. Exit status 77: skipped.
# The program is the end-to-end test build (loopback service and update hosts). When
# ORDAVO_E2E_SERVICE_CERT, ORDAVO_E2E_SERVICE_KEY and ORDAVO_E2E_SERVICE_PORT are set, start_service
# serves its test service (windows_e2e.py serve) on loopback.

. "$(dirname "${BASH_SOURCE[0]}")/../../lib/checks.sh"

if [ -z "${ORDAVO_E2E_PRIVATE_TMP:-}" ]; then
  if ! unshare --mount --propagation private true 2>/dev/null; then
    echo "SKIP: cannot make a private /tmp (unshare --mount needs root or user namespaces)"
    exit 77
  fi
  exec env ORDAVO_E2E_PRIVATE_TMP=1 unshare --mount --propagation private bash "$0" "$@"
fi

work=$(mktemp -d /var/tmp/ordavo-e2e.XXXXXX)
# What the scripts use from the build and source trees is copied out first: either tree may itself
# lie below /tmp, which the mount below hides.
copy="$work/copy"
mkdir -p "$copy/tests/e2e/lib"
cp "$program" "$copy/ordavo-desktop"
cp -r "$source_dir/scripts" "$source_dir/packaging" "$copy/"
cp "$(dirname "${BASH_SOURCE[0]}")/x11_tool.py" "$(dirname "${BASH_SOURCE[0]}")/loopback_server.py" "$copy/tests/e2e/lib/"
cp "$(dirname "${BASH_SOURCE[0]}")/../windows_e2e.py" "$copy/tests/e2e/"
if [ -n "${ORDAVO_E2E_SERVICE_CERT:-}" ]; then
  cp "$ORDAVO_E2E_SERVICE_CERT" "$copy/service-cert.pem"
  cp "$ORDAVO_E2E_SERVICE_KEY" "$copy/service-key.pem"
fi
program="$copy/ordavo-desktop"
source_dir="$copy"
mkdir -m 1777 "$work/tmp"
mount --bind "$work/tmp" /tmp
cd "$work"  # the caller's directory may have been below /tmp
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  umount /tmp 2>/dev/null || true
  # The web engine's helper processes may still write their caches for a moment.
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; } || true
}
trap cleanup EXIT

export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
export XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_DIRS=/usr/share
mkdir -p "$HOME"
socket=/tmp/com_ordavo_desktop_si.sock

running() { kill -0 "$1" 2>/dev/null; }
not_running() { ! kill -0 "$1" 2>/dev/null; }

Xvfb -displayfd 5 -screen 0 1600x1000x24 -nolisten tcp 5>"$work/display" >/dev/null 2>&1 &
pids+=($!)
disown $!  # no job notice when it is killed at the end
wait_for 10 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

# Starts the program in the background as $first and waits until it listens.
start_first() {
  "$program" "$@" >"$work/first.log" 2>&1 &
  first=$!
  pids+=("$first")
  wait_for 20 test -S "$socket" || fail "the first instance did not listen ($(cat "$work/first.log"))"
}

# Registers a wrapper of the program as the handler of ordavo: links; the wrapper appends the exit
# status and arguments of every launch to $work/launches.
register_link_handler() {
  mkdir -p "$work/bin"
  cat >"$work/bin/ordavo-desktop" <<WRAPPER
#!/bin/sh
"$program" "\$@"
echo "\$? \$*" >>"$work/launches"
WRAPPER
  chmod +x "$work/bin/ordavo-desktop"
  "$source_dir/scripts/install-desktop-entry.sh" "$work/bin/ordavo-desktop" >/dev/null
  [ "$(xdg-mime query default x-scheme-handler/ordavo)" = ordavo-desktop.desktop ] || fail "not registered"
}

# Serves the test service on its loopback port until the script ends.
start_service() {
  [ -s "$copy/service-cert.pem" ] || fail "no test service: ORDAVO_E2E_SERVICE_CERT is not set"
  python3 "$copy/tests/e2e/windows_e2e.py" serve --cert "$copy/service-cert.pem" \
    --key "$copy/service-key.pem" --port "$ORDAVO_E2E_SERVICE_PORT" >"$work/service.log" 2>&1 &
  pids+=($!)
  disown $!
  wait_for 20 grep -q serving "$work/service.log" || fail "the test service did not start ($(cat "$work/service.log"))"
}

x11_tool="$copy/tests/e2e/lib/x11_tool.py"
# Records every top-level window mapped from now on; maps_seen lists them.
watch_maps() {
  python3 "$x11_tool" watch-maps >"$work/maps" &
  pids+=($!)
  disown $!
  wait_for 10 grep -q ready "$work/maps" || fail "cannot watch the display"
}
maps_seen() { grep -v ready "$work/maps" || true; }
