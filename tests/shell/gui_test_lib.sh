# Sourced by the GUI test scripts: a virtual display when none is set, a fresh home for
# the program, and ways to find and click what is on screen.

fail() {
  echo "FAIL: $*"
  [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null
  exit 1
}

ensure_display() {
  if [ -z "${DISPLAY:-}" ]; then
    source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/services.sh"
    trap stop_services EXIT
    start_xvfb || fail "no virtual display"
  fi
}

# A fresh, empty HOME; sets home and data (the data directory, not made yet).
fresh_home() {
  home=$(mktemp -d /tmp/zuvio-home.XXXXXX)
  export HOME=$home XDG_RUNTIME_DIR=$home/run ASAN_OPTIONS=detect_leaks=0
  unset XDG_DATA_HOME XDG_CONFIG_HOME
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  data=$home/.local/share/Zuvio
}

# The data directory asks for the Vietnamese interface.
ask_vietnamese() {
  mkdir -p "$data/memes_data"
  printf 'VI\n' >"$data/memes_data/language.txt"
}

# Waits for the program's window while it runs (up to 60 s: the sanitizer build starts slowly
# while the rest of the suite runs beside it); prints the window ids.
wait_window() {
  local found=""
  for _ in $(seq 1 300); do
    found=$(xdotool search --name '^Zuvio$' 2>/dev/null || true)
    [ -n "$found" ] && break
    kill -0 "$pid" 2>/dev/null || fail "program exited early: $(cat "$home"/*.log)"
    sleep 0.2
  done
  echo "$found"
}

# Waits (up to 60 s: a busy machine draws the first frame late) until the screen shows the
# drawn interface, many colours rather than a black or blank window; the last screenshot is
# left in $1.
wait_drawn() {
  local colours=0
  for _ in $(seq 1 120); do
    kill -0 "$pid" 2>/dev/null || fail "program exited early: $(cat "$home"/*.log)"
    if import -window root "$1" 2>/dev/null; then
      colours=$(identify -format '%k' "$1" 2>/dev/null || echo 0)
      [ "$colours" -gt 50 ] && return 0
    fi
    sleep 0.5
  done
  fail "screenshot looks empty ($colours colours) after 60 s"
}

# Waits up to 30 s for a dialog button of colour $1; prints its centre, empty when it never
# came.
wait_colour() {
  local where=""
  for _ in $(seq 1 60); do
    kill -0 "$pid" 2>/dev/null || break
    where=$(find_colour "$1")
    [ -n "$where" ] && break
    sleep 0.5
  done
  echo "$where"
}

# Waits up to 30 s until no button of colour $1 is on screen; false when one stays.
wait_colour_gone() {
  for _ in $(seq 1 60); do
    [ -z "$(find_colour "$1")" ] && return 0
    sleep 0.5
  done
  return 1
}

# Waits up to 30 s for a condition command to succeed.
wait_for() {
  for _ in $(seq 1 300); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# Centre of a dialog-sized button painted in one exact colour; empty when absent. On a
# quarter-size sample of the screen, a closing fills the caption and an opening drops
# smaller areas of that colour (logo, sidebar), each as a row pass and a column pass.
find_colour() {
  import -window root "$home/screen.png"
  convert "$home/screen.png" -sample 25% -fill black +opaque "$1" -fill white -opaque "$1" \
    -morphology Dilate Rectangle:16x1 -morphology Dilate Rectangle:1x6 \
    -morphology Erode Rectangle:16x1 -morphology Erode Rectangle:1x6 \
    -morphology Erode Rectangle:45x1 -morphology Erode Rectangle:1x10 \
    -morphology Dilate Rectangle:45x1 -morphology Dilate Rectangle:1x10 \
    -trim -format '%w %h %X %Y' info: 2>/dev/null |
    awk '$1 > 25 { print int(4 * ($3 + $1 / 2)), int(4 * ($4 + $2 / 2)) }'
}

readonly HIDE_BLUE="rgb(70,88,245)"
readonly EXIT_RED="rgb(204,56,71)"

# Asks the window to close (as a window manager's close button does) and clicks the
# close dialog's button of the given colour.
close_and_choose() {
  local send_close=$1 window=$2 colour=$3 where
  # A pointer left over a button from an earlier click would paint it in its hover colour:
  # a move inside the window, in a corner far from any button, tells the interface where it is.
  xdotool windowfocus "$window" 2>/dev/null
  xdotool mousemove --window "$window" 4 4 2>/dev/null
  "$send_close" "$window" || fail "could not send the close request"
  where=$(wait_colour "$colour")
  kill -0 "$pid" 2>/dev/null || fail "the close button quit without asking"
  [ -n "$where" ] || { cp "$home/screen.png" "$shots/no-close-dialog.png"; fail "the close dialog did not appear"; }
  cp "$home/screen.png" "$shots/zuvio-close-dialog.png"
  xdotool mousemove $where sleep 0.3 click 1
}

# Waits for the program to end and checks its exit code.
expect_exit() {
  local expected=$1 rc
  for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "the program did not end"
  wait "$pid"
  rc=$?
  [ "$rc" -eq "$expected" ] || fail "the program exited $rc: $(cat "$home"/*.log)"
  pid=""
}
