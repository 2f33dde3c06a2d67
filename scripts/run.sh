#!/usr/bin/env bash
# Starts the program. Without a display it runs on a virtual one for a few seconds and
# saves a screenshot of the window instead.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
program="$BUILD_DIR/bin/zuvio"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi

source scripts/services.sh
trap stop_services EXIT
start_xvfb || exit 1
"$program" &
pid=$!
window=$(timeout 30 xdotool search --sync --name '^Zuvio$' | head -1)
if [ -z "$window" ]; then
  echo "run: the window did not appear" >&2
  kill "$pid" 2>/dev/null
  exit 1
fi
sleep 2
shot="$PWD/$BUILD_DIR/screenshot.png"
import -window "$window" "$shot"
echo "run: no display here; the window ran on a virtual display. Screenshot: $shot"
kill -TERM "$pid"
wait "$pid"
