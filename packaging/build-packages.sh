#!/usr/bin/env bash
# Builds the client's packages into OUT_DIR (default: build-package/packages):
#   ordavo-desktop_VERSION-1_amd64.deb            Debian 12 package (bundle in /usr/lib/ordavo-desktop)
#   ordavo-desktop-VERSION-linux-x86_64.tar.gz    the bundle with install.sh for one user (~/.local)
# It configures and builds a release build in build-package/ (or $ORDAVO_PACKAGE_BUILD_DIR) with
# Debian's hardening flags. --from-build DIR packages an already built tree instead (the tests
# package their own build). Extra arguments go to cmake's configure step.
#   packaging/build-packages.sh [--from-build DIR] [--out DIR] [-DNAME=value...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORDAVO_PACKAGE_BUILD_DIR:-$root/build-package}
out=""
configure=true
cmake_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --from-build) build=$2; configure=false; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) cmake_args+=("$1"); shift ;;
  esac
done
out=${out:-$build/packages}

if $configure; then
  # The compiler and linker flags Debian builds its packages with (fortify, stack protector,
  # relro and immediate binding).
  # CMake reads no CPPFLAGS, so the preprocessor flags (fortify) go with the compiler flags. They
  # take effect when the build tree is first configured.
  eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
  export CFLAGS="$CPPFLAGS $CFLAGS" CXXFLAGS="$CPPFLAGS $CXXFLAGS"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORDAVO_BUILD_TESTS=OFF "${cmake_args[@]}" >/dev/null
  cmake --build "$build" -j"$(nproc)"
fi
[ -f "$build/CPackConfig.cmake" ] || { echo "build-packages: $build is not a configured build" >&2; exit 1; }
$configure || cmake "$build" >/dev/null  # an existing tree: its packaging settings up to date
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d "$out/.work-XXXXXX")
trap 'rm -rf "$work"' EXIT

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -n "$version" ] || { echo "build-packages: no version in $build/CPackConfig.cmake" >&2; exit 1; }

# The .deb: cpack stages `cmake --install` with PREFIX=/usr, strips, computes the dependencies.
cmake --build "$build" --target ordavo_deb_docs >/dev/null
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/cpack" >"$work/cpack.log" ||
  { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$work"/cpack/*.deb)
mv "$deb" "$out/"

# The tar.gz: the same layout under one top-level directory, with the per-user installer.
name="ordavo-desktop-$version-linux-$(uname -m)"
DESTDIR="$work/stage" cmake --install "$build" --prefix "/$name" --strip >/dev/null
top="$work/stage/$name"
install -m 755 "$root/packaging/install-user.sh" "$top/install.sh"
install -m 755 "$root/scripts/install-desktop-entry.sh" "$top/install-desktop-entry.sh"
tar --sort=name --owner=0 --group=0 --numeric-owner -C "$work/stage" -czf "$out/$name.tar.gz" "$name"

echo "$out/$(basename "$deb")"
echo "$out/$name.tar.gz"
