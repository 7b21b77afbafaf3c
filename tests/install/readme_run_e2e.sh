#!/usr/bin/env bash
# The README's first command as a user runs it with no display: `bash scripts/run.sh`.
#   readme_run_e2e.sh SOURCE_DIR E2E_BUILD_DIR [SCREENSHOT_DIR]
# It reuses the end-to-end test build (loopback hosts, so the client reaches no outside host)
# through ORDAVO_BUILD_DIR, so its build step finds little to do. The command must succeed, say
# where the screenshot is, and the screenshot must show the splash card.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build=$2
shots=${3:-}
source "$(dirname "$0")/lib.sh"
new_work_dir
private_home "$work/home"
hold_service_port "$work/port.log"

shot="$work/shots/run.png"
status=0
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY ORDAVO_BUILD_DIR="$build" ORDAVO_BUILD_TYPE=Release \
   ORDAVO_SCREENSHOT="$shot" ORDAVO_RUN_SECONDS=5 bash "$source_dir/scripts/run.sh") >"$work/run.log" 2>&1 ||
  status=$?
cat "$work/run.log"
[ $status -eq 0 ] || fail "scripts/run.sh exited with status $status"
grep -qxF "Screenshot saved to $shot" "$work/run.log" || fail "run.sh did not say where the screenshot is"
[ -s "$shot" ] || fail "no screenshot at $shot"
if [ -n "$shots" ]; then mkdir -p "$shots" && cp "$shot" "$shots/readme-run.png"; fi
shows_splash "$shot" || fail "the screenshot shows no splash card"
echo PASS
