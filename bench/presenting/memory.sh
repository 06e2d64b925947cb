#!/usr/bin/env bash
# Memory of the desktop program, all its processes (PSS), against a minimal WebKitGTK window signed
# in on the same page, and while cycling through the whole catalogue as one run of show. Usage:
# bench/presenting/memory.sh (CYCLES=8 DWELL_MS=1200 RESULTS=file); before and after side by side:
# bench/presenting/memory-rounds.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib/desktop-bench.sh
bench_desktop_build "memory${BUILD_SUFFIX:-}"
gcc -O2 -o "$work/minimal" bench/startup/minimal.c $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
HALVEX_MINIMAL_BIN="$work/minimal" HALVEX_DIST_DIR="$PWD/$build/dist" \
  bench_desktop_run 1920x1080x24 node bench/presenting/memory.mjs
