#!/usr/bin/env bash
# The slot set's stress test in its short form under ThreadSanitizer (its own tree, next to
# the test tree). Measured on two shared cores: about 70 s for the first build of the tree
# (configure and 20 objects), a few seconds when only our files changed, 2 s of run.
#   scripts/test.d/slot-stress-tsan.sh [build-dir]
set -uo pipefail
cd "$(dirname "$0")/../.."
exec scripts/stress-tsan.sh "${TSAN_DIR:-build-tsan}" 2
