#!/usr/bin/env bash
# The upload benchmark in the desktop program: a host built against a development library server on
# a free port, under Xvfb. Usage: bench/upload/run-desktop.sh [MiB]  (default 1024)
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib/desktop-bench.sh
bench_desktop_build upload npx tsx bench/upload/build-page.ts
bench_desktop_run 1280x800x24 npx tsx bench/upload/desktop.mjs "${1:-1024}"
