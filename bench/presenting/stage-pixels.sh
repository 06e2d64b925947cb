#!/usr/bin/env bash
# Key to the Stage's pixels in the desktop program: the time from a cockpit key (an XTEST press) to
# the first change of the full-screen Stage window's picture on the screen (read through MIT-SHM by
# bench/lib/screen-probe.c), for a move between two pictures and for a deck page turn, beside a
# minimal WebKitGTK pair of windows doing the same (stage-minimal.c; with WebKit's own compositing
# and without compositing). With --before, an older tree (such as /work/baseline) is built the same
# way and takes turns with this one, session by session, in the same desktop session; the load
# average goes with every figure. Target: under 100 ms. It also moves between every pair of kinds
# (deck, video, picture) and tables the black and white frames seen before the new item, the old
# item shown again when a move raises a covered Stage, and the time from key to new item.
# Usage: bash bench/presenting/stage-pixels.sh [--before DIR] [sessions]   (default 3; KEYS=10
#        presses of each kind per session; PHASES=kinds for the kinds alone, KIND_ROUNDS=2 rounds
#        of them; results in bench/presenting/stage-pixels-results.json)
set -euo pipefail
cd "$(dirname "$0")/../.."
before=""
if [[ ${1:-} == --before ]]; then
  before=$(realpath "$2")
  shift 2
fi
source bench/lib/desktop-bench.sh
bench_desktop_build stage-pixels
programs="after=$PWD/$build/halvex-presenter"
if [[ -n $before ]]; then
  # A copy of its sources beside its build, kept for the next run (the build is incremental).
  copy=$PWD/host/build-bench-stage-pixels-before.src
  if [[ ! -d $copy ]]; then
    mkdir -p "$copy"
    tar -C "$before" --exclude=./node_modules --exclude='./host/build*' --exclude=./dist \
      --exclude=./.git --exclude=./dev-server/generated -cf - . | tar -C "$copy" -xf -
    ln -s "$before/node_modules" "$copy/node_modules"
  fi
  bench_desktop_other "$copy" stage-pixels-before
  programs="before=$other/halvex-presenter,$programs"
fi
gcc -O2 -o "$work/screen-probe" bench/lib/screen-probe.c -lX11 -lXext -lXtst
gcc -O2 -o "$work/stage-minimal" bench/presenting/stage-minimal.c \
  $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
SESSIONS=${1:-3} HALVEX_STAGE_PROGRAMS=$programs HALVEX_STAGE_PROBE=$work/screen-probe \
  HALVEX_STAGE_MINIMAL=$work/stage-minimal \
  HALVEX_STAGE_RESULTS=$PWD/bench/presenting/stage-pixels-results.json \
  bench_desktop_run 1920x1080x24 node bench/presenting/stage-pixels.mjs
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
