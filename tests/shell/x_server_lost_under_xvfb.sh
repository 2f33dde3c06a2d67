#!/usr/bin/env bash
# The X server goes away under a running program (a killed Xvfb, a session that ends): the
# program must say so and end in order with status 0, never by a signal or libX11's exit(1).
# The test starts an X server of its own, since it kills it.
set -uo pipefail
program=$1
source "$(dirname "$0")/gui_test_lib.sh"
fresh_home

fifo=$home/displayfd
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r -t 20 num <"$fifo" || fail "Xvfb did not start"
export DISPLAY=":$num"

for round in 1 2; do
  "$program" >"$home/run.log" 2>&1 &
  pid=$!
  if [ "$round" -eq 1 ]; then
    [ -n "$(wait_window)" ] || fail "round $round: no window"
  fi
  # The keyboard thread holds its own connection once the background keys run: wait for it
  # (its line in the log), then take the server away.
  for _ in $(seq 1 600); do
    grep -q "background keys" "$home/run.log" && break
    kill -0 "$pid" 2>/dev/null || fail "round $round: program exited early: $(cat "$home/run.log")"
    sleep 0.1
  done
  grep -q "background keys" "$home/run.log" || fail "round $round: the background keys never started"
  kill -KILL "$xvfb"
  wait "$xvfb" 2>/dev/null
  for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "round $round: still running 20 s after the X server went away"
  wait "$pid"
  rc=$?
  pid=""
  grep -q "AddressSanitizer\|runtime error" "$home/run.log" && fail "round $round: $(cat "$home/run.log")"
  [ "$rc" -lt 128 ] || fail "round $round: ended by signal $((rc - 128)): $(cat "$home/run.log")"
  [ "$rc" -eq 0 ] || fail "round $round: exited $rc: $(cat "$home/run.log")"
  grep -q "connection to the X server" "$home/run.log" ||
    fail "round $round: the loss was not reported: $(cat "$home/run.log")"
  echo "round $round: exit status $rc; $(grep -m1 'X server' "$home/run.log")"
  [ "$round" -eq 2 ] && break
  # A second round with a fresh server: the data directory and lock from the first round
  # must not keep the next start from running.
  mkfifo "$fifo.2"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo.2" >/dev/null 2>&1 &
  xvfb=$!
  read -r -t 20 num <"$fifo.2" || fail "Xvfb did not start again"
  export DISPLAY=":$num"
done
rm -rf "$home"
echo "PASS"
