#!/usr/bin/env bash
# The media codec against the ffmpeg program, side by side on the same files (3 min of audio,
# a 1 min video):
#   decode:  zuvio-media-probe decode FILE   vs  ffmpeg -i FILE -ac 1 -ar 48000 -f s16le -
#   to MP3:  zuvio-media-probe mp3 video.mp4 vs  ffmpeg -i video.mp4 -vn -ac 1 -ar 48000 -b:a 128k
# Best CPU time (user + system) of 3 runs each, peak memory, and the ratio zuvio/ffmpeg
# (below 1: we are cheaper). Both write their output, the decoders to /dev/null.
#
#   bench/audio/media_codec_bench.sh [BUILD_DIR | BUILD_DIR/bin/zuvio]   (a Release build)
set -euo pipefail
cd "$(dirname "$0")/../.."
arg=${1:-build-bench}
if [ -d "$arg" ]; then BUILD=$arg; else BUILD=$(dirname "$(dirname "$arg")"); fi
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUVIO_TESTS=OFF -DZUVIO_BENCH=ON >/dev/null
fi
cmake --build "$BUILD" --target zuvio-media-probe >/dev/null
probe=$BUILD/bin/zuvio-media-probe

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -nostdin -v error -y "$@"; }

# Music-like stereo: a tone per side and some noise, 44.1 kHz so every decode resamples.
ff -f lavfi -i "aevalsrc=0.3*sin(2*PI*440*t)+0.2*sin(2*PI*1234*t)+0.1*(random(0)-0.5)|0.3*sin(2*PI*660*t)+0.1*(random(1)-0.5):s=44100:d=180" \
  -c:a pcm_s16le "$work/music.wav"
ff -i "$work/music.wav" -c:a flac "$work/music.flac"
ff -i "$work/music.wav" -c:a libmp3lame -b:a 192k "$work/music.mp3"
ff -i "$work/music.wav" -c:a libvorbis -q:a 5 "$work/music.ogg"
ff -i "$work/music.wav" -ar 48000 -c:a libopus -b:a 128k "$work/music.opus"
ff -i "$work/music.wav" -c:a aac -b:a 160k "$work/music.m4a"
ff -f lavfi -i testsrc2=size=1280x720:rate=30:duration=60 -i "$work/music.wav" \
  -t 60 -c:v libx264 -preset ultrafast -c:a aac -b:a 160k -shortest "$work/video.mp4"

best() { # label, command...: best CPU seconds of 3 runs, to $work/cpu_label, and peak MB
  local label=$1; shift
  local cpu=999999 kb=0
  for _ in 1 2 3; do
    /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
      { echo "  $label failed: $(tail -2 "$work/err")"; return 1; }
    read -r user sys peak < <(tail -1 "$work/time")
    cpu=$(awk -v c="$cpu" -v u="$user" -v s="$sys" 'BEGIN { t = u + s; print (t < c ? t : c) }')
    [ "$peak" -gt "$kb" ] && kb=$peak
  done
  echo "$cpu" > "$work/cpu_$label"
  echo "$kb" > "$work/kb_$label"
}

row() { # name: prints one line of the table from the two labels' figures
  local name=$1
  awk -v n="$name" -v a="$(cat "$work/cpu_zuvio")" -v b="$(cat "$work/cpu_ffmpeg")" \
      -v ka="$(cat "$work/kb_zuvio")" -v kb="$(cat "$work/kb_ffmpeg")" \
    'BEGIN { printf "  %-12s %8.3f %8.3f %7.2f   %7.1f %7.1f\n", n, a, b, (b > 0 ? a / b : 0), ka / 1024, kb / 1024 }'
}

echo "180 s of stereo 44.1 kHz audio (the video: 60 s) to mono 48 kHz s16 (CPU s: best of 3; peak MB):"
echo "  format        zuvio   ffmpeg   ratio     zuvio  ffmpeg"
for file in music.wav music.flac music.mp3 music.ogg music.opus music.m4a video.mp4; do
  best zuvio "$probe" decode "$work/$file"
  best ffmpeg ffmpeg -nostdin -v error -i "$work/$file" -ac 1 -ar 48000 -f s16le -
  row "${file#*.}$([ "$file" = video.mp4 ] && echo ' (video)')"
done

echo "60 s video (720p H.264 + AAC) to a 128 kbit/s mono MP3:"
echo "  job           zuvio   ffmpeg   ratio     zuvio  ffmpeg"
best zuvio "$probe" mp3 "$work/video.mp4" "$work/zuvio.mp3"
best ffmpeg ffmpeg -nostdin -v error -y -i "$work/video.mp4" -vn -ac 1 -ar 48000 -b:a 128k "$work/ffmpeg.mp3"
row "to mp3"
printf "  sizes: zuvio %d bytes, ffmpeg %d bytes\n" "$(stat -c %s "$work/zuvio.mp3")" "$(stat -c %s "$work/ffmpeg.mp3")"
