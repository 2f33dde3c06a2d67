#!/usr/bin/env bash
# Runs every benchmark program and benchmark script of the release build.
set -uo pipefail
cd "$(dirname "$0")/.."
BENCH_DIR=${1:-build-bench}
# The endpoint benchmarks need a sound server; each gets the private one of the tests.
source scripts/services.sh
trap stop_services EXIT
start_pulse || exit 1
status=0
for bin in "$BENCH_DIR"/bench/*/*; do
  [ -f "$bin" ] && [ -x "$bin" ] || continue
  echo "== $bin"
  "$bin" --benchmark_min_time=0.2 || status=1
done
for script in bench/*/*.sh; do
  [ -e "$script" ] || continue
  echo "== $script"
  bash "$script" "$BENCH_DIR/bin/zuvio" || status=1
done
exit $status
