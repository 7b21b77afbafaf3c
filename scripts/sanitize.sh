#!/usr/bin/env bash
# Builds the unit, process and GTK tests with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-sanitize/ (or $ORDAVO_SANITIZE_BUILD_DIR) and runs them. Any report fails the run. The GTK
# tests take the shared display lock, as every test with a display does.
#   scripts/sanitize.sh [extra cmake configure arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORDAVO_SANITIZE_BUILD_DIR:-$root/build-sanitize}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DORDAVO_SANITIZE=ON -DORDAVO_WERROR=ON "$@" >/dev/null
targets=(core_tests config_tests shell_tests bridge_tests windows_tests update_tests app_tests
         single_instance_process_tests single_instance_probe gtk_backend_tests gtk_bridge_tests
         gtk_bridge_menus_tests)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

# Leaks of the libraries under the backend (GTK, fontconfig, ...) are theirs and live until exit.
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0"
export ASAN_OPTIONS="detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

cd "$build"
ctest --output-on-failure -j2 -L 'unit|process'
flock /tmp/ordavo-display-tests.lock ctest --output-on-failure -L gtk
