#!/usr/bin/env bash
# With a tray host on a private session bus, "Ẩn app" hides the window and puts the icon in
# the tray; a second start brings the window back and exits 0; "Tắt app" then quits.
# Then the host starts only after the program (a panel that comes up late): hiding still
# works; the host goes away while the window is hidden (a panel restart): the window comes
# back; a new host starts: hiding works again, with the icon registered with the new host.
set -uo pipefail
program=$1
send_close=$2
tray_host=$3
shots=${4:-/tmp}
mkdir -p "$shots"
source "$(dirname "$0")/gui_test_lib.sh"
ensure_display
fresh_home
ask_vietnamese

bus_pid=""
host_pid=""
cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  cat "$home"/host*.txt >"$shots/host.txt"; rm -rf "$home"
}
trap cleanup EXIT

# A private session bus: the desktop's own (if any) is never touched.
{ dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$home/bus.address" 4>"$home/bus.pid"; } ||
  fail "no session bus"
export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$home/bus.address")
bus_pid=$(head -1 "$home/bus.pid")

# Starts a tray host whose output goes to $1.
start_host() {
  "$tray_host" >"$1" 2>&1 &
  host_pid=$!
  for _ in $(seq 1 300); do grep -q '^owner' "$1" && break; sleep 0.1; done
  grep -q '^owner' "$1" || fail "the tray host did not start"
}

stop_host() {
  kill "$host_pid" 2>/dev/null
  wait "$host_pid" 2>/dev/null
  host_pid=""
}

# Hides through the close dialog; the window must go and the icon register with the host
# writing to $1.
hide_to_tray() {
  local window=$1 host_log=$2 hidden=""
  close_and_choose "$send_close" "$window" "$HIDE_BLUE"
  for _ in $(seq 1 300); do
    [ -z "$(xdotool search --onlyvisible --name '^Zuvio$' 2>/dev/null)" ] && { hidden=1; break; }
    sleep 0.1
  done
  [ -n "$hidden" ] || fail "Ẩn app did not hide the window ($3)"
  kill -0 "$pid" 2>/dev/null || fail "Ẩn app ended the program ($3)"
  for _ in $(seq 1 300); do grep -q '^registered' "$host_log" && break; sleep 0.1; done
  grep -q '^registered' "$host_log" || fail "no tray icon registered with the host ($3)"
}

wait_shown() {
  local shown=""
  for _ in $(seq 1 300); do
    [ -n "$(xdotool search --onlyvisible --name '^Zuvio$' 2>/dev/null)" ] && { shown=1; break; }
    sleep 0.1
  done
  [ -n "$shown" ] || fail "$1"
}

start_host "$home/host.txt"

"$program" >"$home/program.log" 2>&1 &
pid=$!
window=$(wait_window)
[ -n "$window" ] || fail "no window named Zuvio"
wait_drawn "$home/drawn.png"
xdotool windowfocus "$window" 2>/dev/null || true

close_and_choose "$send_close" "$window" "$HIDE_BLUE"
hidden=""
for _ in $(seq 1 300); do
  [ -z "$(xdotool search --onlyvisible --name '^Zuvio$' 2>/dev/null)" ] && { hidden=1; break; }
  sleep 0.1
done
[ -n "$hidden" ] || fail "Ẩn app did not hide the window"
kill -0 "$pid" 2>/dev/null || fail "Ẩn app ended the program"
for _ in $(seq 1 300); do grep -q '^registered' "$home/host.txt" && break; sleep 0.1; done
grep -q '^registered' "$home/host.txt" || fail "no tray icon registered with the host"

timeout 20 "$program" >"$home/second.log" 2>&1 || fail "second start failed: $(cat "$home/second.log")"
shown=""
for _ in $(seq 1 300); do
  [ -n "$(xdotool search --onlyvisible --name '^Zuvio$' 2>/dev/null)" ] && { shown=1; break; }
  sleep 0.1
done
[ -n "$shown" ] || fail "a second start did not bring the hidden window back"

wait_drawn "$home/drawn.png"
close_and_choose "$send_close" "$window" "$EXIT_RED"
expect_exit 0

# A panel that starts after the program.
echo "host starts after the program"
stop_host
"$program" >"$home/late.log" 2>&1 &
pid=$!
window=$(wait_window)
[ -n "$window" ] || fail "no window named Zuvio (late host)"
wait_drawn "$home/drawn.png"
start_host "$home/host-late.txt"
xdotool windowfocus "$window" 2>/dev/null || true
hide_to_tray "$window" "$home/host-late.txt" "host started after the program"

# The panel restarts while the window is hidden in it.
echo "host restarts"
stop_host
wait_shown "the window stayed hidden after the tray host went away"
start_host "$home/host-restarted.txt"
# The window hid during the click on "Ẩn app", so the interface still holds that click; a
# click on an empty corner ends it.
xdotool mousemove --window "$window" 4 4 click 1
sleep 1
hide_to_tray "$window" "$home/host-restarted.txt" "host restarted"

timeout 20 "$program" >"$home/second-late.log" 2>&1 || fail "second start failed (late host)"
wait_shown "a second start did not bring the hidden window back (late host)"
wait_drawn "$home/drawn.png"
close_and_choose "$send_close" "$window" "$EXIT_RED"
expect_exit 0
echo "PASS"
