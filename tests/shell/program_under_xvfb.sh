#!/usr/bin/env bash
# Starts the program in a fresh home on the virtual display and checks what a user sees:
# one window called "Zuvio", the data directory laid out, a second start that hands over
# to the first and exits 0, Vietnamese text on screen, and a clean exit on SIGTERM.
set -uo pipefail
program=$1
shots=${2:-/tmp}
send_close=${3:-}
mkdir -p "$shots"
fail() { echo "FAIL: $*"; [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null; exit 1; }

if [ -z "${DISPLAY:-}" ]; then
  source "$(dirname "$0")/../../scripts/services.sh"
  trap stop_services EXIT
  start_xvfb || fail "no virtual display"
fi

home=$(mktemp -d /tmp/zuvio-home.XXXXXX)
export HOME=$home XDG_RUNTIME_DIR=$home/run
unset XDG_DATA_HOME XDG_CONFIG_HOME
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
data=$home/.local/share/Zuvio
mkdir -p "$data/memes_data"
printf 'VI\n' >"$data/memes_data/language.txt"
export ASAN_OPTIONS=detect_leaks=0

"$program" >"$home/first.log" 2>&1 &
pid=$!

window=""
for _ in $(seq 1 100); do
  window=$(xdotool search --name '^Zuvio$' 2>/dev/null || true)
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || fail "program exited early: $(cat "$home/first.log")"
  sleep 0.2
done
[ -n "$window" ] || fail "no window named Zuvio"
[ "$(echo "$window" | wc -l)" -eq 1 ] || fail "more than one window: $window"

[ -f "$data/.data-migrated" ] || fail "data directory has no migration marker"
[ -d "$data/memes_data" ] || fail "memes_data missing"
[ "$(cat "$data/memes_data/language.txt")" = "VI" ] || fail "language.txt was changed"

timeout 20 "$program" >"$home/second.log" 2>&1
rc=$?
[ "$rc" -eq 0 ] || fail "second start exited $rc: $(cat "$home/second.log")"
kill -0 "$pid" 2>/dev/null || fail "first instance died after the second start"
[ "$(xdotool search --name '^Zuvio$' | wc -l)" -eq 1 ] || fail "second start opened a window"

sleep 1
import -window root "$shots/zuvio-vi.png" || fail "screenshot failed"
colours=$(identify -format '%k' "$shots/zuvio-vi.png")
[ "$colours" -gt 50 ] || fail "screenshot looks empty ($colours colours)"
echo "screenshot: $shots/zuvio-vi.png"

kill -TERM "$pid"
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "program ignored SIGTERM"
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || fail "program exited $rc on SIGTERM: $(cat "$home/first.log")"

# The close button asks what to do: hide (minimise here, there is no tray host) or quit.
if [ -n "$send_close" ]; then
  # Centre of a dialog-sized button painted in one exact colour; empty when absent. On a
  # quarter-size sample of the screen, a closing fills the caption and an opening drops
  # smaller areas of that colour (logo, sidebar), each as a row pass and a column pass.
  find_colour() {
    import -window root "$home/close.png"
    convert "$home/close.png" -sample 25% -fill black +opaque "$1" -fill white -opaque "$1" \
      -morphology Dilate Rectangle:16x1 -morphology Dilate Rectangle:1x6 \
      -morphology Erode Rectangle:16x1 -morphology Erode Rectangle:1x6 \
      -morphology Erode Rectangle:45x1 -morphology Erode Rectangle:1x10 \
      -morphology Dilate Rectangle:45x1 -morphology Dilate Rectangle:1x10 \
      -trim -format '%w %h %X %Y' info: 2>/dev/null |
      awk '$1 > 25 { print int(4 * ($3 + $1 / 2)), int(4 * ($4 + $2 / 2)) }'
  }
  "$program" >"$home/third.log" 2>&1 &
  pid=$!
  window=$(timeout 20 xdotool search --sync --name '^Zuvio$' | head -1)
  [ -n "$window" ] || fail "no window on the second run"
  sleep 1
  xdotool windowfocus "$window" 2>/dev/null || true

  "$send_close" "$window" || fail "could not send the close request"
  sleep 1
  kill -0 "$pid" 2>/dev/null || fail "the close button quit without asking"
  hide=$(find_colour "rgb(70,88,245)")
  [ -n "$hide" ] || fail "the close dialog did not appear"
  cp "$home/close.png" "$shots/zuvio-close-dialog.png"
  xdotool mousemove $hide sleep 0.3 click 1
  sleep 1
  kill -0 "$pid" 2>/dev/null || fail "Ẩn app ended the program"
  [ -z "$(find_colour "rgb(70,88,245)")" ] || fail "the dialog stayed open after Ẩn app"

  "$send_close" "$window"
  sleep 1
  quit=$(find_colour "rgb(204,56,71)")
  [ -n "$quit" ] || fail "the close dialog did not come back"
  xdotool mousemove $quit sleep 0.3 click 1
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "Tắt app did not end the program"
  wait "$pid"
  rc=$?
  [ "$rc" -eq 0 ] || fail "Tắt app exited $rc: $(cat "$home/third.log")"
fi

rm -rf "$home"
echo "PASS"
