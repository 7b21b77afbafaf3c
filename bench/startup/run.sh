#!/usr/bin/env bash
# The start-up benchmark: builds the client with its service on loopback and the bare-shell
# baseline into their own build tree, then measures both under a private Xvfb with a compositor.
#   bench/startup/run.sh [PAIRS, default 5] [LATER STARTS PER PAIR, default 2] [-- DEB FILE]
# Without a .deb named, the build is packaged by packaging/build-packages.sh for its size.
# With ORDAVO_DISPLAY_LOCK set, the measurement (not the build) holds that lock file, so display
# tests of other work trees on the same machine wait for it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
pairs=${1:-5}; warm=${2:-2}; deb=""
[ "${3:-}" = "--" ] && deb=${4:-}
build=${ORDAVO_BENCH_BUILD_DIR:-$root/build-bench-startup}
# The same settings as the end-to-end tests' build (tests/e2e/build-test-app.sh), so one build tree
# can serve both.
port=28443
name=app.ordavo-test.localhost
mkdir -p "$build"
if [ ! -s "$build/service-cert.pem" ] || [ ! -s "$build/service-key.pem" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=$name" -addext "subjectAltName=DNS:$name" \
    -keyout "$build/service-key.pem" -out "$build/service-cert.pem" 2>/dev/null
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORDAVO_BUILD_TESTS=OFF -DORDAVO_BENCH=ON \
  -DORDAVO_APP_HOST="$name:$port" -DORDAVO_SERVICE_DOMAINS="ordavo-test.localhost;ordavo-test-cn.localhost" \
  -DORDAVO_UPDATE_HOST=127.0.0.1:9 -DORDAVO_DEMO_HOST=demo.ordavo-test.localhost \
  -DORDAVO_TEST_TLS_CERT="$build/service-cert.pem" >/dev/null
cmake --build "$build" --target ordavo-desktop bare_shell screen_probe -j"$(nproc)" >/dev/null
# The .deb of the same build, made as the release's is (it differs from the product's only in the
# loopback host names and the test certificate compiled in).
if [ -z "$deb" ] && [ -x "$root/packaging/build-packages.sh" ]; then
  "$root/packaging/build-packages.sh" --from-build "$build" --out "$build/packages" >/dev/null
  deb=$(ls "$build"/packages/*.deb 2>/dev/null | head -n1)
fi

measure=("$root/scripts/xvfb-session.sh" -- python3 "$root/bench/startup/startup_bench.py"
  --app "$build/src/ordavo-desktop" --bare "$build/bench/bare_shell" --probe "$build/bench/screen_probe"
  --pages "$root/ui" --cert "$build/service-cert.pem" --key "$build/service-key.pem" --port "$port"
  --pairs "$pairs" --warm "$warm" ${deb:+--deb "$deb"})
export ORDAVO_BENCH_SERVICE_HOST="$name:$port"
if [ -n "${ORDAVO_DISPLAY_LOCK:-}" ]; then
  exec flock "$ORDAVO_DISPLAY_LOCK" "${measure[@]}"
fi
exec "${measure[@]}"
