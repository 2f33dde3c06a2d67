#!/usr/bin/env bash
# With a tray host on a private session bus, "Ẩn app" hides the window and puts the icon in
# the tray; a second start brings the window back and exits 0; "Tắt app" then quits.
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
  cat "$home/host.txt" >"$shots/host.txt"; rm -rf "$home"
}
trap cleanup EXIT

# A private session bus: the desktop's own (if any) is never touched.
{ dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$home/bus.address" 4>"$home/bus.pid"; } ||
  fail "no session bus"
export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$home/bus.address")
bus_pid=$(head -1 "$home/bus.pid")

"$tray_host" >"$home/host.txt" 2>&1 &
host_pid=$!
for _ in $(seq 1 50); do grep -q '^owner' "$home/host.txt" && break; sleep 0.1; done
grep -q '^owner' "$home/host.txt" || fail "the tray host did not start"

"$program" >"$home/program.log" 2>&1 &
pid=$!
window=$(wait_window)
[ -n "$window" ] || fail "no window named Zuvio"
sleep 1
xdotool windowfocus "$window" 2>/dev/null || true

close_and_choose "$send_close" "$window" "$HIDE_BLUE"
hidden=""
for _ in $(seq 1 30); do
  [ -z "$(xdotool search --onlyvisible --name '^Zuvio$' 2>/dev/null)" ] && { hidden=1; break; }
  sleep 0.1
done
[ -n "$hidden" ] || fail "Ẩn app did not hide the window"
kill -0 "$pid" 2>/dev/null || fail "Ẩn app ended the program"
for _ in $(seq 1 30); do grep -q '^registered' "$home/host.txt" && break; sleep 0.1; done
grep -q '^registered' "$home/host.txt" || fail "no tray icon registered with the host"

timeout 20 "$program" >"$home/second.log" 2>&1 || fail "second start failed: $(cat "$home/second.log")"
shown=""
for _ in $(seq 1 30); do
  [ -n "$(xdotool search --onlyvisible --name '^Zuvio$' 2>/dev/null)" ] && { shown=1; break; }
  sleep 0.1
done
[ -n "$shown" ] || fail "a second start did not bring the hidden window back"

sleep 1
close_and_choose "$send_close" "$window" "$EXIT_RED"
expect_exit 0
echo "PASS"
