#!/usr/bin/env bash
# Installs what the build, the program and the tests need, and only what is missing.
# Debian packages are listed one per line in scripts/deps/*.txt ('#' starts a comment).
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

mapfile -t wanted < <(cat scripts/deps/*.txt | sed 's/#.*//' | tr -s ' \t' '\n' | grep -v '^$' | sort -u)
missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The interface fonts come from the npm registry and are never committed.
FONT_PKG="@expo-google-fonts/be-vietnam-pro@0.4.1"
fonts=src/data/fonts
if [ ! -s "$fonts/BeVietnamPro-Regular.ttf" ] || [ ! -s "$fonts/BeVietnamPro-SemiBold.ttf" ]; then
  echo "deps: fetching $FONT_PKG"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack "$FONT_PKG" --silent >/dev/null)
  tar -xzf "$work"/*.tgz -C "$work" package/400Regular/BeVietnamPro_400Regular.ttf \
      package/600SemiBold/BeVietnamPro_600SemiBold.ttf
  mkdir -p "$fonts"
  cp "$work/package/400Regular/BeVietnamPro_400Regular.ttf" "$fonts/BeVietnamPro-Regular.ttf"
  cp "$work/package/600SemiBold/BeVietnamPro_600SemiBold.ttf" "$fonts/BeVietnamPro-SemiBold.ttf"
fi

# A few freely licensed songs for the piano library, fetched like the fonts.
scripts/fetch-songs.sh
