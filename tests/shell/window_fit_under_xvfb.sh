#!/usr/bin/env bash
# The first window fits the screen: on a virtual display of its own for each screen size,
# the window lies inside the screen and keeps the program's 1620 px width where that fits.
set -uo pipefail
program=$1
shots=${2:-/tmp}
mkdir -p "$shots"
source "$(dirname "$0")/gui_test_lib.sh"

xvfb_pid=""
cleanup() {
  [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "${home:-}"
}
trap cleanup EXIT

# screen size, expected window width
for case in "1366x768 1366" "1920x1080 1620"; do
  read -r size width <<<"$case"
  fresh_home
  mkfifo "$home/displayfd"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$home/displayfd" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r -t 20 num <"$home/displayfd" || fail "no $size virtual display"
  export DISPLAY=":$num"

  "$program" >"$home/program.log" 2>&1 &
  pid=$!
  window=$(wait_window)
  [ -n "$window" ] || fail "no window named Zuvio on $size"
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$window")"
  echo "screen $size: window ${WIDTH}x${HEIGHT} at $X,$Y"
  import -window root "$shots/zuvio-$size.png" || fail "screenshot failed"
  read -r sw sh <<<"${size/x/ }"
  [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] || fail "the window starts off the $size screen at $X,$Y"
  [ $((X + WIDTH)) -le "$sw" ] || fail "the window's right edge ($((X + WIDTH))) is off the $size screen"
  [ $((Y + HEIGHT)) -le "$sh" ] || fail "the window's bottom edge ($((Y + HEIGHT))) is off the $size screen"
  [ "$WIDTH" -eq "$width" ] || fail "the window is $WIDTH wide on $size, not $width"

  kill -TERM "$pid"
  expect_exit 0
  kill "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null; xvfb_pid=""
  rm -rf "$home"
done
echo "PASS"
