#!/usr/bin/env bash
# CPU use of the idle program with its window focused, in the background (another window
# has the focus, as a game would), and hidden (unmapped, the same path as hiding to the tray),
# each over `seconds`; and the time from start to the first drawn window.
# Targets of the idle frame loop: under 5 % focused, under 0.5 % hidden.
# Usage: bench/shell/idle_cpu.sh path/to/zuvio [seconds]
set -euo pipefail
program=$1
seconds=${2:-30}
cd "$(dirname "$0")/../.."
source scripts/services.sh
game=""
trap '[ -n "$game" ] && kill "$game" 2>/dev/null; stop_services' EXIT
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
xdotool windowfocus "$window" 2>/dev/null || true
sleep 1
echo "idle, focused:    $(measure) % of one core over ${seconds} s"
# Another program takes the focus, as a game does.
xmessage -geometry 300x100+0+0 "game" >/dev/null 2>&1 &
game=$!
sleep 1
game_window=$(xdotool search --sync --classname xmessage | head -1)
xdotool windowfocus "$game_window" 2>/dev/null || true
sleep 1
echo "idle, background: $(measure) % of one core over ${seconds} s"
kill "$game" 2>/dev/null || true
game=""
xdotool windowunmap "$window"
sleep 1
echo "idle, hidden:     $(measure) % of one core over ${seconds} s"
kill -TERM "$pid"
wait "$pid" || true
rm -rf "$home"
