# Sourced by the key-to-sound test and benchmark: a sound server of the caller's own with a
# headphone sink and the cable (installed by zuvio-driver-setup), a fresh home whose Default
# profile has a 20 s 1 kHz clip on slot 27 (Q), and another program's window with the focus.
# Needs scripts/services.sh and tests/shell/gui_test_lib.sh sourced; sets cable, logo, other.

# Server, headphone sink and cable; sets cable (the cable sink's name).
keys_sound_server() {
  local setup=$1 rc
  start_pulse || fail "no private sound server"
  pactl load-module module-null-sink sink_name=test_phones >/dev/null || fail "no headphone sink"
  HOME="$ZUVIO_PULSE_HOME" XDG_CONFIG_HOME="$ZUVIO_PULSE_HOME/.config" "$setup" --install 2>/dev/null
  rc=$?
  [ $rc -eq 0 ] || [ $rc -eq 4 ] || fail "zuvio-driver-setup --install exited $rc"
  cable=$(pactl list sinks | awk '$1 == "Name:" { name = $2 } /Description: Zuvio Virtual Cable Input/ { print name }')
  [ -n "$cable" ] || fail "no sink \"Zuvio Virtual Cable Input\""
}

# A fresh home (fresh_home) with the tone on Q.
keys_profile() {
  fresh_home
  mkdir -p "$data/profiles/Default" "$data/memes_data"
  python3 - "$data/profiles/Default/tone.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)
    w.writeframes(b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * 1000 * i / 48000)))
                           for i in range(48000 * 20)))
PY
  printf 'LANG=EN\r\n27|Tone|tone.wav|1|81|0|0|0|0|0|0|0|0|0|0|0|20|\r\n' >"$data/profiles/Default/settings.dat"
  printf 'Default' >"$data/memes_data/last_profile.txt"
  touch "$data/.data-migrated"
}

# Starts the program (pid) and waits for its window and its background keys.
keys_start_program() {
  local program=$1
  "$program" >"$home/zuvio.log" 2>&1 &
  pid=$!
  window=$(wait_window)
  [ -n "$window" ] || fail "no window named Zuvio"
  for _ in $(seq 1 100); do
    grep -q "background keys:" "$home/zuvio.log" && break
    sleep 0.1
  done
  grep -q "background keys: XInput2" "$home/zuvio.log" ||
    fail "background keys did not start: $(cat "$home/zuvio.log")"
}

# Another program in front, as a game would be; sets other (its pid) and logo (its window).
keys_focus_other_window() {
  xlogo -geometry 300x200+900+100 2>/dev/null &
  other=$!
  logo=""
  for _ in $(seq 1 50); do
    logo=$(xdotool search --name '^xlogo$' 2>/dev/null | head -1)
    [ -n "$logo" ] && break
    sleep 0.1
  done
  [ -n "$logo" ] || fail "no second window"
  xdotool windowfocus --sync "$logo" || fail "cannot focus the other window"
  sleep 2 # the clip decodes in the background after the start
  [ "$(xdotool getwindowfocus)" = "$logo" ] || fail "the other window does not have the focus"
}
