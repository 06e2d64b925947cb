#!/usr/bin/env bash
# Memory of the desktop program, all its processes (PSS), against a minimal WebKitGTK window on the
# same page, and while presenting its videos over and over. Usage: bench/presenting/memory.sh
# (PASSES=4 DWELL_MS=8000)
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib/desktop-bench.sh
bench_desktop_build memory
gcc -O2 -o "$work/minimal" bench/startup/minimal.c $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
HALVEX_MINIMAL_BIN="$work/minimal" HALVEX_DIST_DIR="$PWD/$build/dist" \
  bench_desktop_run 1920x1080x24 node bench/presenting/memory.mjs
