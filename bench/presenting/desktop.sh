#!/usr/bin/env bash
# Time from a cockpit key press to the Stage window painting the next slot, in the desktop program:
# a host built against a development library server on a free port, under Xvfb with a window
# manager, signed in, presenting two pictures. Usage: bench/presenting/desktop.sh  (ROUNDS=30)
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib/desktop-bench.sh
bench_desktop_build presenting
bench_desktop_run 1920x1080x24 node bench/presenting/desktop.mjs
