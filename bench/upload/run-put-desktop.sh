#!/usr/bin/env bash
# The desktop program's PUT in each way a page can hand over a body, beside the smallest WebKitGTK
# window and Chromium doing the same: bench/upload/put-desktop.mjs.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib/desktop-bench.sh
bench_desktop_build upload npx tsx bench/upload/build-page.ts
gcc -O2 -o "$work/minimal" bench/startup/minimal.c $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
HALVEX_MINIMAL_BIN="$work/minimal" bench_desktop_run 1280x800x24 npx tsx bench/upload/put-desktop.mjs "$@"
