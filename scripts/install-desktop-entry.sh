#!/usr/bin/env bash
# Registers the client as the desktop's handler of "ordavo:" links for the current user: installs
# packaging/ordavo-desktop.desktop into the user's XDG applications directory with Exec pointing at
# the given program, makes it the default for x-scheme-handler/ordavo and refreshes the
# desktop database when the tool is there.
#   install-desktop-entry.sh [PROGRAM]
#   install-desktop-entry.sh --write-entry OUTPUT PROGRAM
# The second form only writes the entry with Exec starting PROGRAM to OUTPUT; the install rules
# (packaging/CMakeLists.txt) write the installed entry with it, so Exec is quoted in one place.
# PROGRAM defaults to ordavo-desktop on PATH, else the build's own binary. XDG_DATA_HOME and
# XDG_CONFIG_HOME are honoured, so tests can register into a private home. ORDAVO_DESKTOP_ENTRY
# names another entry to install (the per-user installer of the tar.gz ships this script).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=ordavo-desktop.desktop
source_file=${ORDAVO_DESKTOP_ENTRY:-$root/packaging/$name}

# Exec quoting of freedesktop.org desktop entries, only where a reserved character needs it (the
# generic xdg-open does not understand quotes): inside double quotes, ", `, $ and \ take a
# backslash, the file format then doubles every backslash once more; "%" is always written "%%".
write_entry() {  # OUTPUT PROGRAM
  local exec_program
  exec_program=$(printf '%s' "$2" | sed -e 's/%/%%/g')
  if printf '%s' "$2" | grep -q '[^A-Za-z0-9/._+,:@=%-]'; then
    exec_program=\"$(printf '%s' "$exec_program" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g')\"
  fi
  # Through the environment: awk -v would undo the backslashes.
  EXEC_LINE="Exec=$exec_program %u" awk '/^Exec=/ { print ENVIRON["EXEC_LINE"]; next } { print }' "$source_file" > "$1"
}

if [ "${1:-}" = --write-entry ]; then
  [ $# -eq 3 ] || { echo "usage: install-desktop-entry.sh --write-entry OUTPUT PROGRAM" >&2; exit 2; }
  write_entry "$2" "$3"
  exit 0
fi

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
write_entry "$tmp" "$program"
chmod 644 "$tmp"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$tmp"; fi
mv -f "$tmp" "$apps_dir/$name"
trap - EXIT

xdg-mime default "$name" x-scheme-handler/ordavo
if command -v update-desktop-database >/dev/null; then update-desktop-database -q "$apps_dir" || true; fi
echo "Registered $apps_dir/$name for ordavo: links (Exec $program)"
