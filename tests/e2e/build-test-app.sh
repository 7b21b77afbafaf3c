#!/usr/bin/env bash
# Builds the program for the end-to-end tests into its own build tree: the service host, its
# domains and the update host point at loopback, and a throwaway certificate is trusted for the
# service host. The update-signing key is a throwaway minisign key of the build tree (update-key.*),
# and the installation's stop points (ORDAVO_TEST_HOOKS) are built in, so the updater's tests can
# cut releases this program accepts and stop an installation at any step. Reruns are incremental;
# the certificate and the key are made once per build tree.
#   build-test-app.sh SOURCE_DIR BUILD_DIR SERVICE_HOST SERVICE_DOMAINS
set -euo pipefail
src=$1; dir=$2; host=$3; domains=$4
mkdir -p "$dir"
# The certificate also names another site (no service domain) that the tests' pages frame and link.
other=frames.e2e-other.localhost
if [ ! -s "$dir/service-cert.pem" ] || [ ! -s "$dir/service-key.pem" ] ||
   ! grep -q "$other" <(openssl x509 -noout -ext subjectAltName -in "$dir/service-cert.pem" 2>/dev/null); then
  name=${host%%:*}
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=$name" \
    -addext "subjectAltName=DNS:$name,DNS:$other" \
    -keyout "$dir/service-key.pem" -out "$dir/service-cert.pem" 2>/dev/null
fi
if [ ! -s "$dir/update-key.pub" ] || [ ! -s "$dir/update-key.sec" ]; then
  minisign -G -W -f -p "$dir/update-key.pub" -s "$dir/update-key.sec" >/dev/null
fi
pubkey=$(base64 -w0 "$dir/update-key.pub")
cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DORDAVO_BUILD_TESTS=OFF \
  -DORDAVO_UPDATE_PUBKEY="$pubkey" -DORDAVO_TEST_HOOKS=ON \
  -DORDAVO_APP_HOST="$host" -DORDAVO_SERVICE_DOMAINS="$domains" \
  -DORDAVO_UPDATE_HOST=127.0.0.1:9 -DORDAVO_DEMO_HOST=demo.ordavo-test.localhost \
  -DORDAVO_TEST_TLS_CERT="$dir/service-cert.pem" >/dev/null
cmake --build "$dir" --target ordavo-desktop -j2
