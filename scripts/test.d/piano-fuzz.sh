#!/usr/bin/env bash
# Short libFuzzer runs of the piano parsers (SoundFont, MIDI, EOP), seeded from the test
# fixtures. Uses its own clang build tree; longer runs by hand:
#   PIANO_FUZZ_SECONDS=600 scripts/test.d/piano-fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
FUZZ_DIR=${PIANO_FUZZ_DIR:-build-fuzz}
SECONDS_PER_TARGET=${PIANO_FUZZ_SECONDS:-20}
TARGETS=(load_bank midi_song eop_song)

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"
cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DZUVIO_SANITIZE=OFF -DZUVIO_FUZZ=ON >/dev/null
mkdir -p "$FUZZ_DIR/piano-fuzz"
if ! cmake --build "$FUZZ_DIR" -j2 --target piano_fuzz_seeds "${TARGETS[@]/#/piano_fuzz_}" \
    > "$FUZZ_DIR/piano-fuzz/build.log" 2>&1; then
  tail -n 40 "$FUZZ_DIR/piano-fuzz/build.log"
  exit 1
fi

seeds="$FUZZ_DIR/piano-fuzz/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
if sox -q -n -r 8000 -c 1 "$seeds/tiny.ogg" synth 0.05 sine 440 2>/dev/null; then
  "$FUZZ_DIR/bin/piano_fuzz_seeds" "$seeds" "$seeds/tiny.ogg"
else
  "$FUZZ_DIR/bin/piano_fuzz_seeds" "$seeds"
fi

status=0
for t in "${TARGETS[@]}"; do
  corpus="$FUZZ_DIR/piano-fuzz/corpus-$t"
  mkdir -p "$corpus"
  echo "piano-fuzz: $t for ${SECONDS_PER_TARGET}s"
  if ! (cd "$FUZZ_DIR/piano-fuzz" && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        ASAN_OPTIONS=detect_leaks=1 \
        "../bin/piano_fuzz_$t" -max_total_time="$SECONDS_PER_TARGET" -rss_limit_mb=4096 \
        -timeout=10 -print_final_stats=1 "corpus-$t" "seeds/$t" > "$t.log" 2>&1); then
    echo "piano-fuzz: $t FAILED (see $FUZZ_DIR/piano-fuzz/$t.log)"
    tail -n 40 "$FUZZ_DIR/piano-fuzz/$t.log"
    status=1
  else
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$FUZZ_DIR/piano-fuzz/$t.log" | tr '\n' ' '
    echo
  fi
done
exit $status
