#!/usr/bin/env bash
# The desktop program's PUT in each way a page can hand over a body: bench/upload/put-desktop.mjs.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib/desktop-bench.sh
bench_desktop_build upload npx tsx bench/upload/build-page.ts
bench_desktop_run 1280x800x24 npx tsx bench/upload/put-desktop.mjs "$@"
