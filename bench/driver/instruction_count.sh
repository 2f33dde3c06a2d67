#!/usr/bin/env bash
# Instructions per frame of the cable's render write and capture read, counted
# by callgrind (repeatable, unlike timings). Called by scripts/bench.sh with
# the release build's program path; the probe sits in the same build tree.
set -euo pipefail
BENCH_DIR=$(dirname "$(dirname "${1:-build-bench/bin/zuvio}")")
probe="$BENCH_DIR/bench/driver/zuvio_driver_instruction_probe"
[ -x "$probe" ] || { echo "instruction_count: $probe not built"; exit 1; }
command -v valgrind >/dev/null || { echo "instruction_count: valgrind missing"; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/cg.out" "$probe" >/dev/null 2>"$out/log"
callgrind_annotate --inclusive=yes "$out/cg.out" 2>/dev/null >"$out/report"

packets=1004 # 4 priming writes + 1000
ir_of() { grep -E "$1" "$out/report" | head -1 | awk '{gsub(",","",$1); print $1}'; }
write_ir=$(ir_of 'ProbeRenderWrite')
read_ir=$(ir_of 'ProbeCaptureRead')
awk -v w="$write_ir" -v r="$read_ir" -v p="$packets" 'BEGIN {
  printf "render write (48 kHz stereo): %.1f instructions/frame, %.0f per 10 ms packet\n", w / (p * 480), w / p
  printf "capture read (16 kHz mono):   %.1f instructions/frame, %.0f per 10 ms packet\n", r / (1000 * 160), r / 1000
}'

# The stream path per 10 ms packet (both streams' timer routines, 1000 packets each).
stream_probe="$BENCH_DIR/bench/driver/zuvio_driver_stream_probe"
if [ -x "$stream_probe" ]; then
  valgrind --tool=callgrind --callgrind-out-file="$out/stream.out" "$stream_probe" >/dev/null 2>"$out/log2"
  callgrind_annotate --inclusive=yes "$out/stream.out" 2>/dev/null >"$out/stream_report"
  timer_ir=$(grep -E 'CableStream::OnTimer' "$out/stream_report" | head -1 | awk '{gsub(",","",$1); print $1}')
  awk -v t="$timer_ir" 'BEGIN { printf "stream timer routines (48 kHz render + 16 kHz capture): %.0f instructions per 10 ms packet\n", t / 1000 }'
else
  echo "instruction_count: $stream_probe not built; stream path not measured"
fi
