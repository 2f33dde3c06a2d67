# Sourced by run.sh and test.sh: private X and sound servers that the caller stops.
# Each start_* exports what clients need and records a pid in ZUVIO_SERVICE_PIDS.

ZUVIO_SERVICE_PIDS=()
ZUVIO_SERVICE_TMP=$(mktemp -d /tmp/zuvio-services.XXXXXX)

stop_services() {
  local pid
  for pid in "${ZUVIO_SERVICE_PIDS[@]:-}"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  ZUVIO_SERVICE_PIDS=()
  rm -rf "$ZUVIO_SERVICE_TMP"
}

# A virtual display; sets DISPLAY.
start_xvfb() {
  local fifo="$ZUVIO_SERVICE_TMP/displayfd"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  ZUVIO_SERVICE_PIDS+=($!)
  local num
  read -r -t 20 num <"$fifo" || { echo "services: Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$num"
}

# A private PulseAudio server with its own runtime folder and no devices of its own;
# tests load the null sinks they need. Sets PULSE_SERVER and ZUVIO_PULSE_HOME, the
# server's home: `zuvio-driver-setup --install` run with HOME there writes its start-up
# configuration there instead of into the user's.
start_pulse() {
  local dir="$ZUVIO_SERVICE_TMP/pulse"
  mkdir -p -m 700 "$dir/runtime" "$dir/home"
  ZUVIO_PULSE_HOME="$dir/home"
  local sock="$dir/runtime/native"
  HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" PULSE_RUNTIME_PATH="$dir/runtime" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
      --load="module-native-protocol-unix auth-anonymous=1 socket=$sock" \
      --log-target=file:"$dir/pulse.log" >/dev/null 2>&1 &
  ZUVIO_SERVICE_PIDS+=($!)
  export PULSE_SERVER="unix:$sock"
  local i
  for i in $(seq 1 100); do
    pactl info >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "services: PulseAudio did not start (see $dir/pulse.log)" >&2
  return 1
}
