# Sourced by the install and package tests.
. "$(dirname "${BASH_SOURCE[0]}")/../lib/checks.sh"

# The files an install of the client puts under its prefix, one a line, sorted; a link is shown
# with its target. mimeinfo.cache is the desktop database a direct install refreshes.
listing() {
  (cd "$1" && { find . -type f -printf '%P\n'; find . -type l -printf '%P -> %l\n'; } | LC_ALL=C sort)
}
expected_layout() {
  LC_ALL=C sort <<'LIST'
bin/ordavo-desktop -> ../lib/ordavo-desktop/ordavo-desktop
lib/ordavo-desktop/ordavo-bundle
lib/ordavo-desktop/ordavo-desktop
share/applications/ordavo-desktop.desktop
share/icons/hicolor/128x128/apps/ordavo-desktop.png
share/icons/hicolor/256x256/apps/ordavo-desktop.png
share/icons/hicolor/32x32/apps/ordavo-desktop.png
share/metainfo/com.ordavo.desktop.metainfo.xml
LIST
}

# Checks the bundle, the link and the data files of an install under PREFIX, whose entry's Exec
# names EXEC (the path the entry must start).
check_install() {
  local prefix=$1 exec_path=$2
  [ "$(cat "$prefix/lib/ordavo-desktop/ordavo-bundle")" = com.ordavo.desktop ] || fail "bad bundle marker"
  [ "$(wc -c <"$prefix/lib/ordavo-desktop/ordavo-bundle")" -eq 19 ] || fail "the marker is not one line"
  [ -x "$prefix/lib/ordavo-desktop/ordavo-desktop" ] && [ -f "$prefix/lib/ordavo-desktop/ordavo-desktop" ] ||
    fail "no executable in the bundle"
  [ "$(readlink -f "$prefix/bin/ordavo-desktop")" = "$(readlink -f "$prefix/lib/ordavo-desktop/ordavo-desktop")" ] ||
    fail "bin/ordavo-desktop does not lead to the bundle's executable"
  local entry="$prefix/share/applications/ordavo-desktop.desktop"
  desktop-file-validate "$entry" || fail "the desktop entry is not valid"
  grep -qx 'MimeType=x-scheme-handler/ordavo;' "$entry" || fail "the entry does not handle ordavo: links"
  grep -qxF "Exec=$exec_path %u" "$entry" || fail "Exec is $(grep ^Exec= "$entry"), expected $exec_path"
  grep -qx 'Icon=ordavo-desktop' "$entry" || fail "the entry names another icon"
  local size
  for size in 32 128 256; do
    [ "$(identify -format '%wx%h' "$prefix/share/icons/hicolor/${size}x${size}/apps/ordavo-desktop.png")" = "${size}x${size}" ] ||
      fail "the ${size}x${size} icon has another size"
  done
  appstreamcli validate --no-net "$prefix/share/metainfo/com.ordavo.desktop.metainfo.xml" ||
    fail "the AppStream metainfo is not valid"
}

# True when the screenshot shows the splash card: the splash is centred on the 1600x1000 screen
# (500x384) and its card is blue left of the centred title.
shows_splash() {
  local rgb
  rgb=$(convert "$1" -crop 1x1+630+500 -depth 8 rgb:- | od -An -tu1 | tr -s ' ')
  set -- $rgb
  [ $# -eq 3 ] && [ "$3" -gt $(($1 + 60)) ]
}

# A private home for a program run: its window state and marker file stay in the test's directory.
private_home() {
  export HOME="$1" XDG_DATA_HOME="$1/.local/share" XDG_CONFIG_HOME="$1/.config" XDG_CACHE_HOME="$1/.cache"
  export TMPDIR="$1/tmp"
  mkdir -p "$HOME" "$TMPDIR"
}

# $work: the script's scratch directory, removed at exit, when the holder of the service port
# (hold_service_port) is stopped too.
new_work_dir() {
  work=$(mktemp -d)
  held_port_pid=""
  trap 'kill $held_port_pid 2>/dev/null || true; rm -rf "$work"' EXIT
}

# Takes the test service's port (ORDAVO_E2E_SERVICE_PORT) with a listener that accepts and never
# answers: the first page never finishes, so the splash stays up, whatever else runs on the
# machine. Waits up to a minute for the port. Sets held_port_pid.
hold_service_port() {
  local log=$1
  python3 - "${ORDAVO_E2E_SERVICE_PORT:?}" >"$log" 2>&1 <<'PY' &
import socket, sys, time
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
deadline = time.monotonic() + 60
while True:
    try:
        listener.bind(("127.0.0.1", int(sys.argv[1])))
        break
    except OSError:
        if time.monotonic() > deadline:
            raise
        time.sleep(0.2)
listener.listen(64)
print("holding", flush=True)
held = []
while True:
    held.append(listener.accept()[0])
PY
  held_port_pid=$!
  disown "$held_port_pid"  # no job notice when it is killed at the end
  wait_for 70 grep -q holding "$log" || fail "cannot take the service port ($(cat "$log"))"
}
