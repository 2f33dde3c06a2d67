#!/usr/bin/env bash
# Runs the whole suite against real servers: a virtual display and a private PulseAudio.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
source scripts/services.sh
trap stop_services EXIT

start_xvfb || exit 1
start_pulse || exit 1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j2 --timeout 600 || status=1

# Extra checks that are not CTest tests (fuzz smoke runs, cross-compile checks, layering,
# the optimized program).
for extra in scripts/test.d/*.sh; do
  [ -e "$extra" ] || continue
  echo "== $extra"
  bash "$extra" "$BUILD_DIR" || { echo "FAILED: $extra"; status=1; }
done
exit $status
