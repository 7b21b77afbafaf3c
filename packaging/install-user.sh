#!/usr/bin/env bash
# Installs the Ordavo desktop client from this unpacked archive for the current user:
#   ./install.sh              the bundle to ~/.local/lib/ordavo-desktop, the command
#                             ~/.local/bin/ordavo-desktop, the desktop entry (the handler of
#                             "ordavo:" links), icons and AppStream data to ~/.local/share
#   ./install.sh --uninstall  removes all of it again
# XDG_DATA_HOME is honoured for what goes to ~/.local/share. The bundle is replaced as a whole,
# as the client's own updater does, and only when it carries the bundle marker.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix="$HOME/.local"
data="${XDG_DATA_HOME:-$HOME/.local/share}"
bundle="$prefix/lib/ordavo-desktop"
link="$prefix/bin/ordavo-desktop"
marker=ordavo-bundle
entry=ordavo-desktop.desktop
metainfo=com.ordavo.desktop.metainfo.xml

fail() { echo "install.sh: $*" >&2; exit 1; }
is_bundle() { [ -f "$1/$marker" ] && [ "$(cat "$1/$marker")" = com.ordavo.desktop ]; }
icons() { (cd "$here/share/icons" && find hicolor -name ordavo-desktop.png); }
refresh() {
  if command -v update-desktop-database >/dev/null; then update-desktop-database -q "$data/applications" || true; fi
}

if [ "${1:-}" = --uninstall ]; then
  if [ -e "$bundle" ]; then
    is_bundle "$bundle" || fail "$bundle is not an Ordavo bundle; left alone"
    rm -rf "$bundle"
  fi
  if [ -L "$link" ] && [ "$(readlink "$link")" = ../lib/ordavo-desktop/ordavo-desktop ]; then rm -f "$link"; fi
  for icon in $(icons); do rm -f "$data/icons/$icon"; done
  rm -f "$data/metainfo/$metainfo" "$data/applications/$entry"
  # The default-handler line install-desktop-entry.sh added; a list left with nothing else goes.
  mimeapps="${XDG_CONFIG_HOME:-$HOME/.config}/mimeapps.list"
  if [ -f "$mimeapps" ]; then
    sed -i "/^x-scheme-handler\/ordavo=$entry;\?\$/d" "$mimeapps"
    if ! grep -qv -e '^\[.*\]$' -e '^[[:space:]]*$' "$mimeapps"; then rm -f "$mimeapps"; fi
  fi
  refresh
  echo "Removed the Ordavo desktop client from $prefix"
  exit 0
fi
[ $# -eq 0 ] || fail "usage: install.sh [--uninstall]"
is_bundle "$here/lib/ordavo-desktop" || fail "this archive holds no bundle"

# The new bundle is copied beside the old one, then the two are swapped by renames, so the
# command never points at half a bundle.
mkdir -p "$prefix/lib" "$prefix/bin"
if [ -e "$bundle" ] && ! is_bundle "$bundle"; then fail "$bundle is not an Ordavo bundle; left alone"; fi
if [ -e "$link" ] && [ ! -L "$link" ]; then fail "$link exists and is not a link; left alone"; fi
new=$(mktemp -d "$prefix/lib/.ordavo-desktop-new-XXXXXX")
trap 'rm -rf "$new" ${old:+"$old"}' EXIT
cp -a "$here/lib/ordavo-desktop/." "$new/"
chmod 755 "$new"
if [ -e "$bundle" ]; then
  old=$(mktemp -d "$prefix/lib/.ordavo-desktop-old-XXXXXX")
  mv -T "$bundle" "$old/bundle"
  mv -T "$new" "$bundle" || { mv -T "$old/bundle" "$bundle"; fail "could not move the new bundle into place"; }
else
  mv -T "$new" "$bundle"
fi
ln -sfn ../lib/ordavo-desktop/ordavo-desktop "$link"

for icon in $(icons); do install -D -m 644 "$here/share/icons/$icon" "$data/icons/$icon"; done
install -D -m 644 "$here/share/metainfo/$metainfo" "$data/metainfo/$metainfo"
ORDAVO_DESKTOP_ENTRY="$here/share/applications/$entry" "$here/install-desktop-entry.sh" "$link"
echo "Installed the Ordavo desktop client: $link"
case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *) echo "Note: $prefix/bin is not on PATH; start the client from the desktop's menu or as $link" ;;
esac
