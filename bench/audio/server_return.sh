#!/usr/bin/env bash
# The sound server comes and goes: time until audio flows again (median of 5 restarts), and
# the CPU the idle program uses while no sound server ever answers (30 s, window hidden).
# Usage: bench/audio/server_return.sh path/to/zuvio [seconds]
set -euo pipefail
program=$1
seconds=${2:-30}
cd "$(dirname "$0")/../.."
bin=$(dirname "$program")
probe="$bin/zuvio-server-return-probe"
if [ -x "$probe" ]; then
  "$probe" 5
else
  echo "server-return: $probe missing (a bench build has it)"
  exit 1
fi

source scripts/services.sh
trap stop_services EXIT
[ -n "${DISPLAY:-}" ] || start_xvfb
home=$(mktemp -d)
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
  XDG_RUNTIME_DIR=$home/run ASAN_OPTIONS=detect_leaks=0
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
export PULSE_SERVER=unix:$home/no-server-here
ticks=$(getconf CLK_TCK)
"$program" >/dev/null 2>&1 &
pid=$!
window=$(xdotool search --sync --name '^Zuvio$' | head -1)
xdotool windowunmap "$window"
sleep 2
before=$(awk '{print $14 + $15}' "/proc/$pid/stat")
sleep "$seconds"
after=$(awk '{print $14 + $15}' "/proc/$pid/stat")
awk -v t=$((after - before)) -v hz="$ticks" -v s="$seconds" \
  'BEGIN { printf "no sound server, window hidden: %.2f %% of one core over %d s\n", 100 * t / hz / s, s }'
kill -TERM "$pid"
wait "$pid" || true
rm -rf "$home"
