#!/usr/bin/env bash
# The suite runs the sanitizer build; users run the optimized one. This starts the
# optimized program once as a user would: its own sound server with the virtual cable
# (made by the optimized zuvio-driver-setup), a fresh home, a window called "Zuvio" with
# something drawn in it, and exit 0 on SIGTERM.
#   scripts/test.d/release-program.sh [build-dir]   (RELEASE_DIR=build-release)
# The build dir is unused: the programs come from their own tree.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
RELEASE_DIR=${RELEASE_DIR:-build-release}
bin="$RELEASE_DIR/bin"
pid=""
home=""

source scripts/services.sh
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  stop_services
  [ -n "$home" ] && rm -rf "$home"
}
trap cleanup EXIT
fail() {
  echo "release-program: FAIL: $*"
  [ -n "$home" ] && [ -f "$home/zuvio.log" ] && tail -n 20 "$home/zuvio.log"
  exit 1
}

mkdir -p "$RELEASE_DIR"
if ! scripts/build-release.sh "$RELEASE_DIR" >"$RELEASE_DIR/release-build.log" 2>&1; then
  tail -n 40 "$RELEASE_DIR/release-build.log"
  fail "the optimized programs did not build"
fi

# The test run's display when there is one; a sound server of our own, so the cable's
# modules never land on the server the suite uses (PULSE_SERVER changes only in here).
[ -n "${DISPLAY:-}" ] || start_xvfb || fail "no virtual display"
start_pulse || fail "no private sound server"

# The start-up configuration goes into the server's home, not the user's.
HOME="$ZUVIO_PULSE_HOME" XDG_CONFIG_HOME="$ZUVIO_PULSE_HOME/.config" "$bin/zuvio-driver-setup" --install
rc=$?
# 4: installed, but the default playback device moved.
[ $rc -eq 0 ] || [ $rc -eq 4 ] || fail "zuvio-driver-setup --install exited $rc"
"$bin/zuvio-driver-setup" --detect || fail "zuvio-driver-setup --detect does not see the cable"
pactl list sinks | grep -q 'Description: Zuvio Virtual Cable Input' ||
  fail "no sink \"Zuvio Virtual Cable Input\" on the sound server"
pactl list sources | grep -q 'Description: Zuvio Virtual Microphone' ||
  fail "no source \"Zuvio Virtual Microphone\" on the sound server"

# Nothing of the user's: data, settings, autostart entry, instance socket, tray.
home=$(mktemp -d /tmp/zuvio-release-home.XXXXXX)
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
  XDG_RUNTIME_DIR=$home/run
unset DBUS_SESSION_BUS_ADDRESS
mkdir -m 700 "$XDG_RUNTIME_DIR"

"$bin/zuvio" >"$home/zuvio.log" 2>&1 &
pid=$!
window=$(timeout 30 xdotool search --sync --name '^Zuvio$' 2>/dev/null | head -1)
[ -n "$window" ] || fail "no window named Zuvio within 30 s"
[ "$(xdotool getwindowpid "$window" 2>/dev/null)" = "$pid" ] ||
  fail "the window named Zuvio is not this program's"
[ -d "$XDG_DATA_HOME/Zuvio" ] || fail "no data directory in \$XDG_DATA_HOME/Zuvio"

sleep 2
# Devices, not the null back end: the program is a client of the private server.
pactl list clients | grep -q "application.process.id = \"$pid\"" ||
  fail "the program is not connected to the sound server"
shot="$RELEASE_DIR/release-program.png"
import -window "$window" "$shot" || fail "screenshot failed"
# A blank or single-colour window has a handful of colours and no spread.
colours=$(identify -format '%k' "$shot")
spread=$(identify -format '%[fx:standard_deviation]' "$shot")
[ "$colours" -gt 50 ] || fail "the window looks empty ($colours colours, $shot)"
awk -v s="$spread" 'BEGIN { exit !(s > 0.01) }' || fail "the window looks flat (deviation $spread)"

kill -TERM "$pid"
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "still running 10 s after SIGTERM"
wait "$pid"
rc=$?
pid=""
[ $rc -eq 0 ] || fail "exited $rc on SIGTERM"
echo "release-program: window drawn ($colours colours), cable present, connected, exit 0 on SIGTERM; screenshot $shot"
