#!/usr/bin/env bash
# Starts the program. Without a display it runs on a virtual one for a few seconds and
# saves a screenshot of the window to <build dir>/screenshot.png instead; when no sound
# server runs either, it brings a private one with the virtual cable, so the window shows
# devices as on a user's machine rather than a missing server.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
BUILD_DIR=${1:-build-release}
program="$BUILD_DIR/bin/zuvio"
# Only read by a sanitizer build (scripts/run.sh build): a demo run is no leak check.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi

source scripts/services.sh
trap stop_services EXIT
start_xvfb || exit 1
if ! pactl info >/dev/null 2>&1; then
  start_pulse || exit 1
  # A server of our own, so the cable goes on it and goes away with it.
  HOME="$ZUVIO_PULSE_HOME" XDG_CONFIG_HOME="$ZUVIO_PULSE_HOME/.config" \
    "$BUILD_DIR/bin/zuvio-driver-setup" --install
  rc=$?
  # 4: installed, but the default playback device moved; harmless on a private server.
  if [ $rc -ne 0 ] && [ $rc -ne 4 ]; then
    echo "run: zuvio-driver-setup --install exited $rc; the cable is missing" >&2
  fi
fi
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
