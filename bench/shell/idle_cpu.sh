#!/usr/bin/env bash
# CPU use of the idle program over 30 s with its window shown, then hidden (unmapped, the
# same path as hiding to the tray), and the time from start to the first drawn window.
# Usage: bench/shell/idle_cpu.sh path/to/zuvio [seconds]
set -euo pipefail
program=$1
seconds=${2:-30}
cd "$(dirname "$0")/../.."
source scripts/services.sh
trap stop_services EXIT
[ -n "${DISPLAY:-}" ] || start_xvfb

home=$(mktemp -d)
export HOME=$home XDG_RUNTIME_DIR=$home/run ASAN_OPTIONS=detect_leaks=0
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
ticks=$(getconf CLK_TCK)

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
measure() {
  local before after
  before=$(cpu_ticks "$pid")
  sleep "$seconds"
  after=$(cpu_ticks "$pid")
  awk -v t=$((after - before)) -v hz="$ticks" -v s="$seconds" \
    'BEGIN { printf "%.2f", 100 * t / hz / s }'
}

start=$(date +%s%N)
"$program" >/dev/null 2>&1 &
pid=$!
window=$(xdotool search --sync --name '^Zuvio$' | head -1)
ready=$(date +%s%N)
echo "start-up to first window: $(((ready - start) / 1000000)) ms"
sleep 3
echo "idle, shown:  $(measure) % of one core over ${seconds} s"
xdotool windowunmap "$window"
sleep 1
echo "idle, hidden: $(measure) % of one core over ${seconds} s"
kill -TERM "$pid"
wait "$pid" || true
rm -rf "$home"
