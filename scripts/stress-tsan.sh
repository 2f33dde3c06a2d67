#!/usr/bin/env bash
# Builds the stress tests with ThreadSanitizer in their own tree and runs them.
#   scripts/stress-tsan.sh [tsan-dir] [seconds]
# Any data race or lock-order report fails the run (halt_on_error).
set -euo pipefail
cd "$(dirname "$0")/.."
TSAN_DIR=${1:-build-tsan}
SECONDS_TO_RUN=${2:-20}
[ -f "$TSAN_DIR/build.ninja" ] ||
  cmake -S . -B "$TSAN_DIR" -G Ninja -DZUVIO_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$TSAN_DIR" --target zuvio_slot_set_stress_test
ZUVIO_STRESS_SECONDS=$SECONDS_TO_RUN TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  "$TSAN_DIR/tests/zuvio_slot_set_stress_test"
cmake --build "$TSAN_DIR" --target piano_stress_test
ZUVIO_STRESS_SECONDS=$SECONDS_TO_RUN TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  "$TSAN_DIR/tests/piano_stress_test"
