#!/usr/bin/env bash
# The packages, built by packaging/build-packages.sh from the end-to-end test build (loopback
# hosts, so the installed client reaches no outside host):
#   packages_e2e.sh E2E_BUILD_DIR SOURCE_DIR [SCREENSHOT_DIR]
# .deb: control data (dependencies from the binary), the exact file list with owners and modes,
#   maintainer scripts, lintian without errors; installed with dpkg into a scratch root it has the
#   layout, the installed program shows its splash, the desktop database knows the entry; after an
#   in-place update of the bundle (done as the updater does: the directory swapped by renames, with
#   a file the package does not list) it upgrades, removes and purges, leaving nothing behind.
# .tar.gz: the bundle and install.sh; install.sh installs into ~/.local and registers the desktop
#   entry, runs again over an installed copy, and --uninstall removes everything.
set -euo pipefail
e2e_build=$1
source_dir=$2
shots=${3:-}
source "$(dirname "$0")/lib.sh"
new_work_dir

echo "--- packaging/build-packages.sh"
bash "$source_dir/packaging/build-packages.sh" --from-build "$e2e_build" --out "$work/out" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; fail "building the packages failed"; }
deb=$(ls "$work"/out/*.deb)
tgz=$(ls "$work"/out/*.tar.gz)
[ "$(basename "$deb")" = ordavo-desktop_0.2.15-1_amd64.deb ] || fail "package file $(basename "$deb")"
[ "$(basename "$tgz")" = ordavo-desktop-0.2.15-linux-x86_64.tar.gz ] || fail "archive file $(basename "$tgz")"
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"

echo "--- control data"
for field in "Package ordavo-desktop" "Version 0.2.15-1" "Architecture amd64" "Section education" \
             "Maintainer Ordavo <desktop@ordavo.com>"; do
  [ "$(dpkg-deb -f "$deb" "${field%% *}")" = "${field#* }" ] || fail "${field%% *} is $(dpkg-deb -f "$deb" "${field%% *}")"
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libcurl4 libsodium23 libarchive13; do
  [[ ", $depends" == *", $library "* || ", $depends," == *", $library,"* ]] || fail "Depends lacks $library"
done

echo "--- contents"
# "mode owner/group path[ -> target]" of every file and link, sorted.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { line = $1 " " $2 " " $6; for (i = 7; i <= NF; i++) line = line " " $i; print line }' |
  LC_ALL=C sort >"$work/contents"
diff -u - "$work/contents" <<'LIST' || fail "the package's files differ"
-rw-r--r-- root/root ./usr/lib/ordavo-desktop/ordavo-bundle
-rw-r--r-- root/root ./usr/share/applications/ordavo-desktop.desktop
-rw-r--r-- root/root ./usr/share/doc/ordavo-desktop/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/ordavo-desktop/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128/apps/ordavo-desktop.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/256x256/apps/ordavo-desktop.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/32x32/apps/ordavo-desktop.png
-rw-r--r-- root/root ./usr/share/man/man1/ordavo-desktop.1.gz
-rw-r--r-- root/root ./usr/share/metainfo/com.ordavo.desktop.metainfo.xml
-rwxr-xr-x root/root ./usr/lib/ordavo-desktop/ordavo-desktop
lrwxrwxrwx root/root ./usr/bin/ordavo-desktop -> ../lib/ordavo-desktop/ordavo-desktop
LIST
dpkg-deb -e "$deb" "$work/control"
for script in postinst postrm; do
  [ -x "$work/control/$script" ] || fail "no executable $script"
done

echo "--- lintian"
lintian --fail-on error --display-info "$deb" | tee "$work/lintian.log" || fail "lintian reports errors"

echo "--- the tar.gz installs for one user"
mkdir "$work/unpacked"
tar -xzf "$tgz" -C "$work/unpacked"
top="$work/unpacked/ordavo-desktop-0.2.15-linux-x86_64"
[ -x "$top/install.sh" ] || fail "the archive has no install.sh"
[ "$(cat "$top/lib/ordavo-desktop/ordavo-bundle")" = com.ordavo.desktop ] || fail "the archive holds no bundle"
[ "$(ls "$top/lib/ordavo-desktop")" = "$(printf 'ordavo-bundle\nordavo-desktop')" ] || fail "the archive's bundle holds more"
(
  private_home "$work/user"
  bash "$top/install.sh" >/dev/null
  diff -u <(expected_layout) <(listing "$HOME/.local" | grep -vx 'share/applications/mimeinfo.cache') ||
    fail "the per-user install differs from the layout"
  check_install "$HOME/.local" "$HOME/.local/bin/ordavo-desktop"
  [ "$(xdg-mime query default x-scheme-handler/ordavo)" = ordavo-desktop.desktop ] ||
    fail "the per-user install is not the handler of ordavo: links"
  cmp "$HOME/.local/lib/ordavo-desktop/ordavo-desktop" "$top/lib/ordavo-desktop/ordavo-desktop" ||
    fail "the installed executable is not the archive's"
  bash "$top/install.sh" >/dev/null || fail "install.sh over an installed copy failed"
  [ -z "$(find "$HOME/.local/lib" -mindepth 1 -maxdepth 1 -name '.ordavo-desktop*')" ] || fail "install.sh left its work directories"
  bash "$top/install.sh" --uninstall >/dev/null
  left=$(cd "$HOME" && find . -mindepth 1 -not -type d -not -path ./.local/share/applications/mimeinfo.cache -printf '%P\n')
  [ -z "$left" ] || fail "left after --uninstall: $left"
)
echo "--- dpkg -i into a scratch root"
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing with dpkg (into a scratch root, files owned by root) needs root"
  exit 77
fi
# dpkg's own database in the root; the maintainer scripts run without chroot and honour DPKG_ROOT.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status"
# Its output (dependency warnings: the root holds no libraries) goes to a log shown on failure.
in_root() {
  dpkg --root="$root" --log=/dev/null --force-script-chrootless --force-depends "$@" >>"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log"; return 1; }
}
in_root -i "$deb" || fail "dpkg -i failed"
[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' ordavo-desktop)" = "install ok installed" ] ||
  fail "the package is not installed"
diff -u <(expected_layout) <(listing "$root/usr" | grep -v -e '^share/doc/' -e '^share/man/' -e '^share/applications/mimeinfo.cache$') ||
  fail "the installed files differ from the layout"
check_install "$root/usr" /usr/bin/ordavo-desktop
grep -qx 'x-scheme-handler/ordavo=ordavo-desktop.desktop;' "$root/usr/share/applications/mimeinfo.cache" ||
  fail "postinst did not refresh the desktop database"

echo "--- the installed program starts"
hold_service_port "$work/port.log"
(
  private_home "$work/home"
  env -u DISPLAY "$source_dir/scripts/xvfb-session.sh" --screenshot "$work/deb-run.png" --seconds 3 -- \
    "$root/usr/bin/ordavo-desktop"
) || fail "the installed program did not run"
if [ -n "$shots" ]; then mkdir -p "$shots" && cp "$work/deb-run.png" "$shots/deb-installed.png"; fi
shows_splash "$work/deb-run.png" || fail "the installed program shows no splash card"

# What the updater does to the bundle: a new tree beside it (here: the same files and one more,
# as a later release may add), then two renames; the old tree goes.
update_in_place() {
  local lib="$root/usr/lib"
  local new="$lib/.ordavo-update-test" old="$lib/.ordavo-update-old"
  mkdir "$new"
  cp -a "$lib/ordavo-desktop/." "$new/"
  echo "from a later release" >"$new/added-by-update.dat"
  mv -T "$lib/ordavo-desktop" "$old"
  mv -T "$new" "$lib/ordavo-desktop"
  rm -rf "$old"
}

echo "--- after an update in place the package upgrades"
update_in_place
in_root -i "$deb" || fail "the package does not upgrade over an updated bundle"
in_root --verify ordavo-desktop || fail "dpkg --verify finds changed files after the upgrade"
[ -f "$root/usr/lib/ordavo-desktop/ordavo-bundle" ] || fail "no marker after the upgrade"

echo "--- after an update in place the package is removed and purged without leftovers"
update_in_place
mkdir "$root/usr/lib/ordavo-desktop.previous-XXtest"  # an interrupted update's set-aside copy
in_root -r ordavo-desktop || fail "dpkg -r failed"
[ ! -e "$root/usr/lib/ordavo-desktop" ] || fail "the bundle directory is left after dpkg -r"
[ ! -e "$root/usr/lib/ordavo-desktop.previous-XXtest" ] || fail "an interrupted update's copy is left"
[ ! -L "$root/usr/bin/ordavo-desktop" ] || fail "the link is left after dpkg -r"
! grep -q ordavo "$root/usr/share/applications/mimeinfo.cache" || fail "postrm did not refresh the desktop database"
in_root --purge ordavo-desktop || fail "dpkg --purge failed"
[ -z "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' ordavo-desktop 2>/dev/null)" ] ||
  fail "the package is still known after the purge"
# Left: dpkg's database and the system's own desktop database (owned by no package).
left=$(cd "$root" && find . -mindepth 1 -not -type d -not -path './var/lib/dpkg/*' \
         -not -path ./usr/share/applications/mimeinfo.cache -printf '%P\n')
[ -z "$left" ] || fail "left after the purge: $left"

echo PASS
