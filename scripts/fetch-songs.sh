#!/usr/bin/env bash
# Fills src/data/piano_music with a few freely licensed songs for the piano page's library:
# example MIDI files of Debian's mma package (Bob van der Poel, GPL-2+; see the package's
# copyright file, copied beside the songs). The package is downloaded, not installed, and
# nothing here is committed. Run by scripts/deps.sh; safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

songs=src/data/piano_music
# name in the package's examples folder -> shipped file name
declare -A wanted=(
  [lyrics/twinkle.mid]="Twinkle Twinkle Little Star.mid"
  [simple/marine-hymn.mid]="Marine Hymn.mid"
  [simple/bill-bailey.mid]="Bill Bailey.mid"
  [tutorial/deep-river.mid]="Deep River.mid"
  [plectrum/lullaby2.mid]="Lullaby.mid"
)

missing=0
for name in "${wanted[@]}"; do
  [ -s "$songs/$name" ] || missing=1
done
[ -s "$songs/COPYING.mma" ] || missing=1
[ "$missing" -eq 0 ] && exit 0

echo "deps: fetching the example songs of Debian's mma package"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt-get download needs no root; as root it warns that the sandbox user cannot write here.
(cd "$work" && apt-get download -qq mma 2>/dev/null) || {
  echo "deps: mma could not be downloaded; the piano library starts empty" >&2
  exit 0
}
dpkg-deb -x "$work"/mma_*.deb "$work/x"
examples="$work/x/usr/share/doc/mma/examples"
mkdir -p "$songs"
for src in "${!wanted[@]}"; do
  if [ -s "$examples/$src" ]; then
    cp "$examples/$src" "$songs/${wanted[$src]}"
  else
    echo "deps: mma has no $src any more" >&2
  fi
done
cp "$work/x/usr/share/doc/mma/copyright" "$songs/COPYING.mma"
