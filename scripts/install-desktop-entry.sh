#!/usr/bin/env bash
# Registers the client as the desktop's handler of "ordavo:" links for the current user: installs
# packaging/ordavo-desktop.desktop into the user's XDG applications directory with Exec pointing at
# the given program, makes it the default for x-scheme-handler/ordavo and refreshes the
# desktop database when the tool is there.
#   install-desktop-entry.sh [PROGRAM]
# PROGRAM defaults to ordavo-desktop on PATH, else the build's own binary. XDG_DATA_HOME and
# XDG_CONFIG_HOME are honoured, so tests can register into a private home.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=ordavo-desktop.desktop
source_file="$root/packaging/$name"

program=${1:-}
if [ -z "$program" ]; then
  program=$(command -v ordavo-desktop || true)
  [ -n "$program" ] || program="${ORDAVO_BUILD_DIR:-$root/build}/src/ordavo-desktop"
fi
[ -x "$program" ] || { echo "install-desktop-entry: no program at $program" >&2; exit 1; }
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")

apps_dir="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps_dir"
tmp=$(mktemp --suffix=.desktop "$apps_dir/.ordavo-desktop-XXXXXX")
trap 'rm -f "$tmp"' EXIT
# The entry with Exec quoted as the installed one is (tools/desktop-entry.cmake).
cmake -DSOURCE="$source_file" -DOUTPUT="$tmp" -DPROGRAM="$program" -P "$root/tools/desktop-entry.cmake"
chmod 644 "$tmp"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$tmp"; fi
mv -f "$tmp" "$apps_dir/$name"
trap - EXIT

xdg-mime default "$name" x-scheme-handler/ordavo
if command -v update-desktop-database >/dev/null; then update-desktop-database -q "$apps_dir" || true; fi
echo "Registered $apps_dir/$name for ordavo: links (Exec $program)"
