#!/usr/bin/env bash
# Side by side in one run: zuvio-synth-render against FluidSynth (linear interpolation,
# one core, no reverb or chorus) rendering the same song with the same bank at 48 kHz; CPU
# time (user + system), peak memory and level (RMS over the song) of each, and their ratios.
# Songs: a dense generated 2-minute song, and mma's lullaby2.mid (many notes struck again
# before their note-off; from make deps' song folder or an installed mma). Banks: the two
# General MIDI SF2 banks of the tests and Debian's SF3 bank (musescore-general-soundfont, Ogg
# Vorbis samples) when installed. Then bank loading figures.
#
#   bench/piano/compare_fluidsynth.sh [BUILD_DIR | BUILD_DIR/bin/zuvio]   (a Release build)
set -euo pipefail
cd "$(dirname "$0")/../.."
arg=${1:-build-bench}
# A program path names its build tree; anything else is the tree itself, made when missing
# (a missing one must not turn into "." and configure inside the sources).
case $arg in
  */bin/*) BUILD=${arg%/bin/*} ;;
  *) BUILD=$arg ;;
esac
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUVIO_TESTS=OFF -DZUVIO_BENCH=ON >/dev/null
fi
cmake --build "$BUILD" --target zuvio-synth-render piano-dense-song piano-bank-load-probe >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$BUILD/bin/piano-dense-song" "$work/dense.mid" 120
echo "interp 1" > "$work/fluid.cfg"

measure() { # label, command...: prints CPU seconds and peak MB
  local label=$1; shift
  /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" >/dev/null 2>&1
  read -r user sys kb < "$work/time"
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
  printf "  %-12s cpu %7.2f s  peak %7.1f MB\n" "$label" "$cpu" "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')"
  echo "$cpu"  > "$work/cpu_$label"
  echo "$kb"  > "$work/kb_$label"
}

level() { # wav: RMS in dBFS over the whole file
  sox "$1" -n stat 2>&1 | awk '/RMS     amplitude/ { printf "%.1f", 20 * log($3) / log(10) }'
}

songs=("$work/dense.mid")
for lullaby in src/data/piano_music/Lullaby.mid /usr/share/doc/mma/examples/plectrum/lullaby2.mid; do
  if [ -f "$lullaby" ]; then songs+=("$lullaby"); break; fi
done
[ ${#songs[@]} -gt 1 ] || echo "skip: lullaby2.mid missing (make deps fetches it)"

banks=(/usr/share/sounds/sf2/TimGM6mb.sf2 /usr/share/sounds/sf2/FluidR3_GM.sf2
       /usr/share/sounds/sf3/MuseScore_General_Full.sf3)
for song in "${songs[@]}"; do
  for bank in "${banks[@]}"; do
    [ -f "$bank" ] || { echo "skip: $bank missing"; continue; }
    echo "$(basename "$song") at 48 kHz, bank $(basename "$bank"):"
    measure zuvio "$BUILD/bin/zuvio-synth-render" --bank "$bank" --song "$song" \
      --rate 48000 --polyphony 256 -o "$work/zuvio.wav"
    measure fluidsynth env -u PULSE_SERVER fluidsynth -ni -q -R 0 -C 0 -r 48000 -o synth.cpu-cores=1 \
      -o synth.polyphony=256 -f "$work/fluid.cfg" -F "$work/fluid.wav" "$bank" "$song"
    awk -v a="$(cat "$work/cpu_zuvio")" -v b="$(cat "$work/cpu_fluidsynth")" \
      'BEGIN { if (b > 0) printf "  CPU ratio zuvio/fluidsynth: %.2f (%.1fx faster)\n", a / b, (a > 0 ? b / a : 0) }'
    awk -v a="$(cat "$work/kb_zuvio")" -v b="$(cat "$work/kb_fluidsynth")" \
      'BEGIN { printf "  memory ratio zuvio/fluidsynth: %.2f\n", a / b }'
    if command -v sox >/dev/null; then
      echo "  level zuvio $(level "$work/zuvio.wav") dB, fluidsynth $(level "$work/fluid.wav") dB"
    fi
  done
done

echo "bank loading:"
for bank in "${banks[@]}"; do
  if [ -f "$bank" ]; then "$BUILD/bin/piano-bank-load-probe" "$bank"; else echo "skip: $bank missing"; fi
done
