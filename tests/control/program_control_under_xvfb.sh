#!/usr/bin/env bash
# The running program driven by zuvioctl, as a stream deck or script would: play Q and hear it
# on the cable's monitor, status reports it playing, stop-all silences it, switch-profile changes
# the profile and last_profile.txt, page piano shows the piano page, and refusals exit 1.
#   program_control_under_xvfb.sh <zuvio> <zuvio-driver-setup> <zuvioctl> [shots]
set -uo pipefail
program=$1
setup=$2
ctl=$3
shots=${4:-/tmp}
mkdir -p "$shots"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/services.sh"
source "$here/../shell/gui_test_lib.sh"
source "$here/../soundboard/keys_fixture.sh"
other=""
cleanup() {
  [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null
  stop_services
  [ -n "${home:-}" ] && rm -rf "$home"
}
trap cleanup EXIT
[ -n "${DISPLAY:-}" ] || start_xvfb || fail "no virtual display"
keys_sound_server "$setup"
keys_profile
mkdir -p "$data/profiles/Other"
"$program" >"$home/zuvio.log" 2>&1 &
pid=$!
window=$(wait_window)
[ -n "$window" ] || fail "no window named Zuvio"

# The socket answers once the program is up (generous: the sanitizer build starts slowly).
for _ in $(seq 1 300); do
  "$ctl" status >/dev/null 2>&1 && break
  kill -0 "$pid" 2>/dev/null || fail "program exited early: $(cat "$home/zuvio.log")"
  sleep 0.2
done
"$ctl" status >/dev/null 2>&1 || fail "zuvioctl status never answered: $(tail -5 "$home/zuvio.log")"

peak() { # the loudest sample of 0.6 s on the cable's monitor
  timeout 0.8 parec -d "$cable.monitor" --format=s16le --rate=48000 --channels=1 --raw \
    --latency-msec=20 >"$home/rec.raw" 2>/dev/null
  python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(); n=len(d)//2; s=struct.unpack("<%dh"%n,d[:2*n])[4800:]; print(max([abs(x) for x in s] or [0]))' "$home/rec.raw"
}

# The streams may still be opening on a busy machine: play again until the cable carries it
# (up to 30 s), each play starting the clip from its beginning.
loud=0
for _ in $(seq 1 30); do
  "$ctl" play Q || fail "zuvioctl play Q exited $?"
  loud=$(peak)
  [ "$loud" -gt 3000 ] && break
  sleep 0.5
done
[ "$loud" -gt 3000 ] || fail "the clip was not heard on the cable (peak $loud): $(tail -5 "$home/zuvio.log")"
"$ctl" status --json >"$home/status.json" || fail "status failed"
python3 - "$home/status.json" <<'PY' || fail "status does not report Q playing: $(cat "$home/status.json")"
import json, sys
st = json.load(open(sys.argv[1]))
st = st.get("status", st)
keys = [p.get("key") for p in st.get("playing", [])]
sys.exit(0 if "Q" in keys else 1)
PY
"$ctl" stop-all || fail "stop-all failed"
quiet=$(peak)
[ "$quiet" -lt 200 ] || fail "stop-all left sound on the cable (peak $quiet)"

"$ctl" switch-profile Other || fail "switch-profile failed"
for _ in $(seq 1 100); do
  [ "$(cat "$data/memes_data/last_profile.txt" 2>/dev/null)" = "Other" ] && break
  sleep 0.1
done
[ "$(cat "$data/memes_data/last_profile.txt")" = "Other" ] || fail "last_profile.txt not updated"
"$ctl" switch-profile Nowhere >/dev/null 2>&1
[ $? -eq 1 ] || fail "an unknown profile was not refused with exit status 1"
"$ctl" play Q >/dev/null 2>&1
[ $? -eq 1 ] || fail "playing an empty key in the new profile was not refused"

"$ctl" page piano || fail "page piano failed"
"$ctl" status --json | grep -qi '"page": *"piano"' || fail "the page did not change to the piano"
import -window root "$shots/control-piano.png" 2>/dev/null

kill -TERM "$pid"
expect_exit 0
"$ctl" status >/dev/null 2>&1
[ $? -eq 2 ] || fail "zuvioctl did not say that no program runs (exit 2)"
echo "PASS"
