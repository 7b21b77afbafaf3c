#!/usr/bin/env bash
# Installs what is missing, builds and runs the client. With no DISPLAY it runs under Xvfb with a
# compositor, saves a screenshot a few seconds after the first window shows and says where it is.
#   ORDAVO_BUILD_DIR      the build tree (default: build/)
#   ORDAVO_SCREENSHOT     where the screenshot goes (default: <build tree>/screenshot.png)
#   ORDAVO_RUN_SECONDS    how long the client runs under Xvfb after its first window (default: 8)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORDAVO_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
bin="$build/src/ordavo-desktop"
if [ -n "${DISPLAY:-}" ]; then
  exec "$bin" "$@"
fi
shot=${ORDAVO_SCREENSHOT:-$build/screenshot.png}
mkdir -p "$(dirname "$shot")"
shot="$(cd "$(dirname "$shot")" && pwd)/$(basename "$shot")"
seconds=${ORDAVO_RUN_SECONDS:-8}
echo "No DISPLAY: running the client under Xvfb; a screenshot $seconds seconds after its first window goes to $shot"
exec "$root/scripts/xvfb-session.sh" --screenshot "$shot" --seconds "$seconds" -- "$bin" "$@"
