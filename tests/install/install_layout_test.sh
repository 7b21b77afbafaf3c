#!/usr/bin/env bash
# `cmake --install` gives the install layout under any prefix, and the release tool packs the
# installed bundle as the update archive:
#   install_layout_test.sh BUILD_DIR SOURCE_DIR
# - PREFIX/lib/ordavo-desktop holds the executable and the bundle marker and nothing else;
#   PREFIX/bin/ordavo-desktop is a relative link to it; desktop entry, icons at every size of the
#   icon set and valid AppStream data under PREFIX/share; the desktop database is refreshed;
# - the entry's Exec names PREFIX/bin/ordavo-desktop, quoted where the path needs it;
# - an install over the old layout (the program itself in PREFIX/bin) replaces it with the link;
# - tools/ordavo-release --install-dir PREFIX/lib/ordavo-desktop archives exactly the bundle.
set -euo pipefail
build=$1
source_dir=$2
source "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

plain="$work/home/.local"
odd="$work/with space%and\"quote"
mkdir -p "$plain/bin"
echo "an older install's program" >"$plain/bin/ordavo-desktop"
for prefix in "$plain" "$odd"; do
  echo "--- cmake --install --prefix $prefix"
  cmake --install "$build" --prefix "$prefix" >/dev/null
  diff -u <(expected_layout) <(listing "$prefix" | grep -vx 'share/applications/mimeinfo.cache') ||
    fail "the installed files differ from the layout"
  grep -qx 'x-scheme-handler/ordavo=ordavo-desktop.desktop;' "$prefix/share/applications/mimeinfo.cache" ||
    fail "the desktop database was not refreshed"
done
check_install "$plain" "$plain/bin/ordavo-desktop"
# Inside the quotes '"' takes a backslash, which the file format doubles; '%' is doubled.
check_install "$odd" "\"$work/with space%%and\\\\\"quote/bin/ordavo-desktop\""

echo "--- the release tool packs the bundle"
minisign -G -W -p "$work/release.pub" -s "$work/release.key" >/dev/null
"$source_dir/tools/ordavo-release" --install-dir "$plain/lib/ordavo-desktop" --version 0.2.16 \
  --url http://127.0.0.1:9/ --secret-key "$work/release.key" --out-dir "$work/release" >/dev/null
archive="$work/release/ordavo-desktop-0.2.16-linux-x86_64-app.tar.gz"
minisign -Vq -p "$work/release.pub" -m "$archive" -x "$archive.sig" || fail "the release's signature does not verify"
diff -u <(printf '%s\n' ordavo-desktop/ ordavo-desktop/ordavo-bundle ordavo-desktop/ordavo-desktop) \
        <(tar -tzf "$archive" | LC_ALL=C sort) || fail "the release archive is not the bundle"
mkdir "$work/unpacked"
tar -xzf "$archive" -C "$work/unpacked"
cmp "$work/unpacked/ordavo-desktop/ordavo-desktop" "$plain/lib/ordavo-desktop/ordavo-desktop" ||
  fail "the archive's executable is not the installed one"
echo PASS
