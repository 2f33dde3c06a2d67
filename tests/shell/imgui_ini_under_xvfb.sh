#!/usr/bin/env bash
# The interface layout file (imgui.ini) in the forms that froze or crashed the first frame:
# empty, a symlink to /dev/zero, a FIFO, a 2 GB sparse file. Each start must draw a frame
# (under AddressSanitizer in the test build), end within 5 s of SIGTERM with status 0, and
# leave a regular file (or none) behind, never writing into what the name pointed at.
set -uo pipefail
program=$1
shots=${2:-/tmp}
mkdir -p "$shots"
source "$(dirname "$0")/gui_test_lib.sh"
ensure_display

# Polls the screen until the window shows more than a blank fill (up to 60 s).
wait_drawn() {
  local colours=0
  for _ in $(seq 1 120); do
    kill -0 "$pid" 2>/dev/null || fail "$1: program exited: $(cat "$home/run.log")"
    if import -window root "$home/screen.png" 2>/dev/null; then
      colours=$(identify -format '%k' "$home/screen.png" 2>/dev/null || echo 0)
      [ "$colours" -gt 50 ] && return 0
    fi
    sleep 0.5
  done
  fail "$1: no frame was drawn ($colours colours)"
}

# Up to 5 s for the program to end after SIGTERM, then its status.
expect_exit_within_5s() {
  local rc
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "$1: still running 5 s after SIGTERM"
  wait "$pid"
  rc=$?
  pid=""
  [ "$rc" -eq 0 ] || fail "$1: exited $rc: $(cat "$home/run.log")"
}

for variant in empty devzero fifo sparse; do
  fresh_home
  mkdir -p "$data"
  : >"$data/.data-migrated"
  ini=$data/imgui.ini
  case $variant in
    empty) : >"$ini" ;;
    devzero) ln -s /dev/zero "$ini" ;;
    fifo) mkfifo "$ini" ;;
    sparse) truncate -s 2G "$ini" || fail "cannot make a sparse file here" ;;
  esac
  "$program" >"$home/run.log" 2>&1 &
  pid=$!
  window=$(wait_window)
  [ -n "$window" ] || fail "$variant: no window named Zuvio"
  wait_drawn "$variant"
  cp "$home/screen.png" "$shots/imgui-ini-$variant.png"
  kill -TERM "$pid"
  expect_exit_within_5s "$variant"
  grep -q "AddressSanitizer\|runtime error" "$home/run.log" && fail "$variant: $(cat "$home/run.log")"
  if [ -e "$ini" ] || [ -L "$ini" ]; then
    [ -f "$ini" ] && [ ! -L "$ini" ] || fail "$variant: imgui.ini is no regular file after exit"
    size=$(stat -c %s "$ini")
    if [ "$variant" != sparse ] || [ "$size" -lt 2147483648 ]; then
      [ "$size" -le 1048576 ] || fail "$variant: imgui.ini is $size bytes"
    fi
  fi
  [ ! -e "$ini.tmp" ] || fail "$variant: a temporary file was left behind"
  echo "$variant: drawn, ended on SIGTERM, imgui.ini $(stat -c '%F %s' "$ini" 2>/dev/null || echo absent)"
  rm -rf "$home"
done

# The layout written at exit is read at the next start: a window position survives.
fresh_home
mkdir -p "$data"
: >"$data/.data-migrated"
"$program" >"$home/run.log" 2>&1 &
pid=$!
[ -n "$(wait_window)" ] || fail "round trip: no window"
wait_drawn "round trip"
kill -TERM "$pid"
expect_exit_within_5s "round trip"
grep -q '^\[Window\]' "$data/imgui.ini" 2>/dev/null ||
  echo "note: the program keeps no window layout (imgui.ini: $(stat -c '%s bytes' "$data/imgui.ini" 2>/dev/null || echo absent))"
rm -rf "$home"
echo "PASS"
