#!/usr/bin/env bash
# A key typed while another window has the focus plays the slot's clip into the virtual
# cable, and typing it again stops it: the whole road from the X server's raw key through the
# background keyboard, the dispatch and the slot set to the cable's monitor. The program runs
# on the virtual display with a sound server of this test, the cable installed by
# zuvio-driver-setup, and a profile whose slot 27 (Q) holds a 1 kHz clip.
#   keys_play_under_xvfb.sh <zuvio> <zuvio-driver-setup> [shots]
set -uo pipefail
program=$1
setup=$2
shots=${3:-/tmp}
mkdir -p "$shots"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/services.sh"
source "$here/../shell/gui_test_lib.sh"
source "$here/keys_fixture.sh"
other=""
cleanup() {
  [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null
  [ -n "$other" ] && kill "$other" 2>/dev/null
  stop_services
  [ -n "${home:-}" ] && rm -rf "$home"
}
trap cleanup EXIT
[ -n "${DISPLAY:-}" ] || start_xvfb || fail "no virtual display"
# A sound server of our own: the cable's modules never land on the suite's server.
keys_sound_server "$setup"
keys_profile
keys_start_program "$program"
keys_focus_other_window

# RMS and 1 kHz share of a second recorded from the cable's monitor.
measure() {
  timeout 1.2 parec -d "$cable.monitor" --format=s16le --rate=48000 --channels=1 --raw \
    --latency-msec=20 >"$home/rec.raw" 2>/dev/null
  python3 - "$home/rec.raw" <<'PY'
import math, struct, sys
data = open(sys.argv[1], "rb").read()
n = len(data) // 2
s = struct.unpack("<%dh" % n, data[: 2 * n])[4800:]  # the stream's first 100 ms may be stale
if not s:
    print("0 0"); sys.exit()
rms = math.sqrt(sum(x * x for x in s) / len(s))
# The 1 kHz share of the energy, in 10 ms blocks (ten periods each), so a glitch of the
# recording costs one block, not the phase of the whole second.
cos = [math.cos(2 * math.pi * 1000 * i / 48000) for i in range(480)]
sin = [math.sin(2 * math.pi * 1000 * i / 48000) for i in range(480)]
tone_energy = total_energy = 0.0
for b in range(0, len(s) - 479, 480):
    block = s[b : b + 480]
    re = sum(x * c for x, c in zip(block, cos))
    im = sum(x * c for x, c in zip(block, sin))
    tone_energy += 2 * (re * re + im * im) / 480
    total_energy += sum(x * x for x in block)
tone = math.sqrt(tone_energy / total_energy) * rms if total_energy > 0 else 0
crossings = sum(1 for a, b in zip(s, s[1:]) if a < 0 <= b)
print("%.0f %.2f %.0f" % (rms, tone / rms if rms > 0 else 0, crossings * 48000 / len(s)))
PY
}
read -r quiet_rms _ <<<"$(measure)"
xdotool key q
sleep 0.2
read -r tone_rms tone_share tone_hz <<<"$(measure)"
focus_pid=$(xdotool getwindowfocus getwindowpid 2>/dev/null)
[ "$focus_pid" != "$pid" ] || fail "the key brought Zuvio to the front"
xdotool key q
sleep 0.3
read -r after_rms _ <<<"$(measure)"
import -window root "$shots/keys-play.png" 2>/dev/null
echo "cable monitor RMS: before $quiet_rms, after the first q $tone_rms (1 kHz share $tone_share, $tone_hz Hz), after the second q $after_rms"
[ "$quiet_rms" -lt 100 ] || fail "the cable was not silent before the key ($quiet_rms)"
[ "$tone_rms" -gt 1000 ] || fail "q did not play the clip into the cable ($tone_rms): $(tail -5 "$home/zuvio.log")"
awk -v s="$tone_share" 'BEGIN { exit !(s > 0.9) }' || fail "what played is not the 1 kHz clip (share $tone_share)"
[ "$after_rms" -lt 100 ] || fail "the second q did not stop the clip ($after_rms)"

kill -TERM "$pid"
expect_exit 0
echo "PASS"
