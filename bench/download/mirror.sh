#!/usr/bin/env bash
# The host's side of the mirror as the blobs folder fills: download_bench's mirror mode stores
# [items] small decks and images (default 20,000) into a fresh folder and prints, by tenth, files a
# minute and CPU milliseconds a file. Target: last tenth ÷ first tenth of the pace ≥ 0.9, and of
# the CPU a file ≤ 1.1, for decks and for images.
# Usage: bench/download/mirror.sh [items]
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/host/build-download-bench}"
ITEMS="${1:-20000}"
WORK="$(mktemp -d /var/tmp/halvex-mirror-bench.XXXXXX)"
trap 'rm -rf "$WORK"' EXIT

if ! { cmake -S "$ROOT/host" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DHALVEX_WERROR=OFF &&
  cmake --build "$BUILD" --target download_bench -j4; } >"$WORK/build.log" 2>&1; then
  cat "$WORK/build.log" >&2
  exit 1
fi
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$BUILD/download_bench" mirror "$ITEMS" "$WORK/data"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
