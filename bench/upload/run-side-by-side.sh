#!/usr/bin/env bash
# Before and after, in Chromium and in the desktop program, side by side:
#   bench/upload/run-side-by-side.sh [MiB] [rounds] [upload|hash] [engines]
# (default 256 MiB, 3 rounds, upload, chromium,desktop; the hash's figures may take one engine)
# The "before" is the tree in $HALVEX_BENCH_BEFORE (default /work/baseline): its page code runs in
# the program built here, so only the page's code differs between the two.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib/desktop-bench.sh
bench_desktop_build upload npx tsx bench/upload/build-page.ts "${HALVEX_BENCH_BEFORE:-/work/baseline}"
bench_desktop_run 1280x800x24 npx tsx bench/upload/side-by-side.mjs "${1:-256}" "${2:-3}" "${3:-upload}" \
  "${4:-chromium,desktop}"
