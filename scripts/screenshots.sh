#!/usr/bin/env bash
# Screenshots of what users see, taken the way a user gets there: a data directory with a
# profile of named clips and the chosen language and theme in its files, a private sound
# server, and clicks on the window. Each size runs on a virtual display of that size.
#   scripts/screenshots.sh [build-dir] [out-dir]
# Pictures: <size>-<lang>-firstrun.png (no virtual cable yet), 1620x1000-en-install-result.png
# (its install button clicked), then, with the cable,
# <size>-<lang>-soundboard-<theme>.png and -dj-<theme>.png, <size>-<lang>-settings.png,
# -settings-lower.png and -piano.png.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
BUILD=${1:-build-release}
OUT=${2:-$BUILD/screenshots}
program=$BUILD/bin/zuvio
setup=$BUILD/bin/zuvio-driver-setup
[ -x "$program" ] && [ -x "$setup" ] || { echo "screenshots: build $BUILD first"; exit 1; }
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)

source scripts/services.sh
pid=""
xvfb=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  stop_services
  rm -rf "${work:-}"
}
trap cleanup EXIT
start_pulse || exit 1
pactl load-module module-null-sink sink_name=headphones \
  sink_properties=device.description=Headphones >/dev/null
pactl load-module module-null-source source_name=usb_mic description=USB-Microphone >/dev/null
work=$(mktemp -d /tmp/zuvio-shots.XXXXXX)

# A display of exactly this size, so the first window takes it.
start_display() {
  local fifo=$work/displayfd num
  rm -f "$fifo"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${1}x${2}x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb=$!
  read -r -t 20 num <"$fifo" || { echo "screenshots: Xvfb did not start"; exit 1; }
  export DISPLAY=":$num"
}
stop_display() {
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  xvfb=""
}

# A fresh home whose data directory holds a profile of named clips and the choices.
prepare_home() { # lang theme
  home=$work/home
  rm -rf "$home"
  mkdir -p -m 700 "$home/run"
  export HOME=$home XDG_RUNTIME_DIR=$home/run
  unset XDG_DATA_HOME XDG_CONFIG_HOME
  local data=$home/.local/share/Zuvio
  mkdir -p "$data/memes_data" "$data/profiles/Default"
  printf '%s\n' "$1" >"$data/memes_data/language.txt"
  printf '%s\n' "$2" >"$data/memes_data/keyboard_theme.txt"
  printf 'Default\n' >"$data/memes_data/last_profile.txt"
  # One donation image is present (a stand-in picture), the others show their placeholder.
  convert -size 240x240 pattern:checkerboard -scale 400% "$data/memes_data/donate_qr_v3.png"
  local names=("Airhorn" "Bruh" "Vine boom" "Sad violin" "Wow" "Cười lớn" "Tiếng vỗ tay"
               "Drum roll" "Applause" "Oh no" "Quá đỉnh" "Rickroll")
  local slots=(0 1 2 3 13 14 15 27 28 29 41 42)
  {
    printf 'LANG=%s\r\n' "$1"
    local i
    for i in "${!names[@]}"; do
      sox -n -r 48000 -c 1 "$data/profiles/Default/clip$i.wav" synth 0.4 sine $((300 + 40 * i)) 2>/dev/null
      printf '%s|%s|clip%s.wav|1|0|0|0.4|0|0|0|0|0|0|0|0|0|0.4|0|0|0|0|\r\n' \
        "${slots[$i]}" "${names[$i]}" "$i"
    done
  } >"$data/profiles/Default/settings.dat"
}

start_program() {
  "$program" >"$work/program.log" 2>&1 &
  pid=$!
  window=""
  for _ in $(seq 1 300); do
    window=$(xdotool search --name '^Zuvio$' 2>/dev/null | head -1)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "screenshots: the program ended: $(cat "$work/program.log")"; exit 1; }
    sleep 0.2
  done
  [ -n "$window" ] || { echo "screenshots: no window"; exit 1; }
  sleep 2.5 # fonts, first frames, the devices
}
stop_program() {
  [ -n "$pid" ] || return
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=""
}
shot() {
  xdotool mousemove --window "$window" 700 4 2>/dev/null # no hover on a control
  sleep 0.4
  import -window "$window" "$OUT/$1.png" || echo "screenshots: $1 failed"
  echo "  $1.png"
}
click_at() { xdotool mousemove --window "$window" "$1" "$2" sleep 0.2 click 1; sleep 0.6; }

sizes=("1620 1000" "1000 700")
langs=(EN VI)
themes=(simple normal colorful)

echo "screenshots into $OUT"
# First start: no virtual cable yet, so the first-run setup shows.
for size in "${sizes[@]}"; do
  read -r w h <<<"$size"
  start_display "$w" "$h"
  for lang in "${langs[@]}"; do
    prepare_home "$lang" normal
    start_program
    shot "${w}x${h}-${lang,,}-firstrun"
    stop_program
  done
  stop_display
done

# The user clicks the first-run dialog's install button: the program runs the setup tool,
# which makes the cable on the private server, and shows the result.
start_display 1620 1000
prepare_home EN normal
start_program
eval "$(xdotool getwindowgeometry --shell "$window")"
click_at $((WIDTH / 2)) $(((HEIGHT - 505) / 2 + 262))
sleep 4
shot "1620x1000-en-install-result"
stop_program
stop_display
pactl list short sinks | grep -qi zuvio ||
  HOME=$ZUVIO_PULSE_HOME "$setup" --install || { echo "screenshots: the cable could not be made"; exit 1; }

for size in "${sizes[@]}"; do
  read -r w h <<<"$size"
  start_display "$w" "$h"
  for lang in "${langs[@]}"; do
    for theme in "${themes[@]}"; do
      prepare_home "$lang" "$theme"
      start_program
      shot "${w}x${h}-${lang,,}-soundboard-$theme"
      click_at 70 136 # DJ, the second page button
      shot "${w}x${h}-${lang,,}-dj-$theme"
      if [ "$theme" = normal ]; then
        # The sidebar's Settings button sits at its bottom.
        eval "$(xdotool getwindowgeometry --shell "$window")"
        click_at 70 $((HEIGHT - 30))
        shot "${w}x${h}-${lang,,}-settings"
        xdotool mousemove --window "$window" 600 300 click --repeat 25 5
        sleep 0.6
        shot "${w}x${h}-${lang,,}-settings-lower"
        click_at 70 178 # Piano, the third
        shot "${w}x${h}-${lang,,}-piano"
      fi
      stop_program
    done
  done
  stop_display
done
