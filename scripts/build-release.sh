#!/usr/bin/env bash
# Builds only the three programs, optimized and without sanitizers or tests: the tree
# users run (while a game runs too), apart from the sanitizer tree of the suite.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
RELEASE_DIR=${1:-build-release}
PROGRAMS=(zuvio zuvio-driver-setup zuvio-synth-render zuvioctl)
# CMAKE_FLAGS holds several options in one string (as the Makefile's does).
read -ra extra_flags <<<"${CMAKE_FLAGS:-}"

if [ ! -f "$RELEASE_DIR/build.ninja" ]; then
  cmake -S . -B "$RELEASE_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZUVIO_SANITIZE=OFF -DZUVIO_TESTS=OFF -DZUVIO_BENCH=OFF "${extra_flags[@]}" || exit 1
fi
cmake --build "$RELEASE_DIR" --target "${PROGRAMS[@]}"
