#!/usr/bin/env bash
# Key input figures of the optimized program: key-to-sound latency from an XTEST key press to
# the first sound at the cable's monitor (median and 95th percentile over 50 presses, target
# p95 < 60 ms) beside the same through "zuvioctl play Q", and the CPU of the idle keyboard thread
# over 60 s (target < 0.2 % of a core).
# Runs on its own sound server with the cable and a profile whose Q plays a 1 kHz clip, with
# another window in front.
# Usage: bench/soundboard/keys.sh path/to/zuvio [presses] [idle-seconds]
set -uo pipefail
program=$1
presses=${2:-50}
idle=${3:-60}
cd "$(dirname "$0")/../.."
bin=$(dirname "$program")
for tool in zuvio-driver-setup zuvio-key-latency-probe zuvio-keyboard-idle-probe; do
  [ -x "$bin/$tool" ] || { echo "keys: $bin/$tool missing (a bench build has it)"; exit 1; }
done
source scripts/services.sh
source tests/shell/gui_test_lib.sh
source tests/soundboard/keys_fixture.sh
other=""
pid=""
cleanup() {
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -n "$other" ] && kill "$other" 2>/dev/null
  stop_services
  [ -n "${home:-}" ] && rm -rf "$home"
}
trap cleanup EXIT
[ -n "${DISPLAY:-}" ] || start_xvfb || fail "no virtual display"
keys_sound_server "$bin/zuvio-driver-setup"
keys_profile
keys_start_program "$program"
keys_focus_other_window
"$bin/zuvio-key-latency-probe" "$cable.monitor" "$presses" | tail -n 1 || fail "latency probe failed"
# The same clip through remote control, in the same run, for a side-by-side figure.
if [ -x "$bin/zuvioctl" ]; then
  "$bin/zuvio-key-latency-probe" "$cable.monitor" "$presses" 24 --ctl "$bin/zuvioctl" | tail -n 1 ||
    fail "remote-control latency probe failed"
fi
kill -TERM "$pid" && wait "$pid" 2>/dev/null
pid=""
"$bin/zuvio-keyboard-idle-probe" "$idle" || fail "idle probe failed"
