#!/usr/bin/env bash
# Starts the program in a fresh home on the virtual display and checks what a user sees:
# one window called "Zuvio", the data directory the program lays out itself, a second start
# that hands over to the first and exits 0, a clean exit on SIGTERM, the Vietnamese interface
# on the next start, and the close dialog (without a tray host, "Ẩn app" keeps the program
# running; "Tắt app" quits).
set -uo pipefail
program=$1
shots=${2:-/tmp}
send_close=${3:-}
mkdir -p "$shots"
source "$(dirname "$0")/gui_test_lib.sh"
ensure_display
fresh_home

# First start in an empty home: everything under the data directory is the program's doing.
[ ! -e "$data" ] || fail "the data directory exists before the first start"
"$program" >"$home/first.log" 2>&1 &
pid=$!
window=$(wait_window)
[ -n "$window" ] || fail "no window named Zuvio"
[ "$(echo "$window" | wc -l)" -eq 1 ] || fail "more than one window: $window"

[ -f "$data/.data-migrated" ] || fail "data directory has no migration marker"
for folder in memes_data profiles/Default profiles/Piano; do
  [ -d "$data/$folder" ] || fail "the program did not create $folder"
done

timeout 20 "$program" >"$home/second.log" 2>&1
rc=$?
[ "$rc" -eq 0 ] || fail "second start exited $rc: $(cat "$home/second.log")"
kill -0 "$pid" 2>/dev/null || fail "first instance died after the second start"
[ "$(xdotool search --name '^Zuvio$' | wc -l)" -eq 1 ] || fail "second start opened a window"

wait_drawn "$shots/zuvio-en.png"
echo "screenshot: $shots/zuvio-en.png"

kill -TERM "$pid"
expect_exit 0

# The Vietnamese interface (whether its glyphs are in the font atlas is checked by
# shell_font_tests; this screenshot is for a person to look at).
ask_vietnamese
"$program" >"$home/third.log" 2>&1 &
pid=$!
window=$(wait_window)
[ -n "$window" ] || fail "no window on the second run"
wait_drawn "$shots/zuvio-vi.png"
[ "$(cat "$data/memes_data/language.txt")" = "VI" ] || fail "language.txt was changed"
echo "screenshot: $shots/zuvio-vi.png"

if [ -n "$send_close" ]; then
  xdotool windowfocus "$window" 2>/dev/null || true

  close_and_choose "$send_close" "$window" "$HIDE_BLUE"
  wait_colour_gone "$HIDE_BLUE" || fail "the dialog stayed open after Ẩn app"
  kill -0 "$pid" 2>/dev/null || fail "Ẩn app ended the program"

  close_and_choose "$send_close" "$window" "$EXIT_RED"
  expect_exit 0
else
  kill -TERM "$pid"
  expect_exit 0
fi

rm -rf "$home"
echo "PASS"
