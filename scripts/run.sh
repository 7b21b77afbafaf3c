#!/usr/bin/env bash
# Installs what is missing, builds and runs the client. With no DISPLAY it runs under Xvfb with a
# compositor, saves a screenshot after a few seconds and prints where it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
bin="${ORDAVO_BUILD_DIR:-$root/build}/ordavo-desktop"
if [ -n "${DISPLAY:-}" ]; then
  exec "$bin" "$@"
fi
exec "$root/scripts/xvfb-session.sh" --screenshot "${ORDAVO_SCREENSHOT:-$root/build/screenshot.png}" \
  --seconds "${ORDAVO_RUN_SECONDS:-8}" -- "$bin" "$@"
