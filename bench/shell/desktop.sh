#!/usr/bin/env bash
# Keystroke to pixels in WebKitGTK (see desktop.ts): the library shell at 10,000 items against a
# bare search field, in one minimal WebKitGTK window under Xvfb. With a checkout built before a
# change (for instance /work/baseline), its shell is measured too, in alternating rounds.
# Usage: bash bench/shell/desktop.sh [BEFORE-CHECKOUT]   (after scripts/setup.sh; ROUNDS=5, and
# PAGES=bare,after to measure only some of the pages; SHOTS=DIR keeps the pictures of each key).
# Pages: bare, before, after (the default); after-1x (the shell with covers made at their box's
# size); floor-fill, floor-1x, floor-scaled, floor-row, floor-below, floor-below-root, floor-end,
# floor-count (what the engine alone takes for such a change, see floorPage in desktop-pages.ts).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/node-env.sh
tmp=$(mktemp -d /tmp/halvex-shell-desktop.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
gcc -O2 -o "$tmp/screen-probe" bench/lib/screen-probe.c -lX11 -lXext -lXtst
gcc -O2 -o "$tmp/minimal" bench/startup/minimal.c $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
before=""
if [[ -n ${1:-} ]]; then
  # The other checkout's shell is built from a copy, with this checkout's packages and this
  # checkout's bench page (so both pages get the same covers).
  before=$tmp/before
  mkdir -p "$before"
  cp -r "$1"/{src,bench,packages,public,index.html,package.json} "$before"/
  cp bench/shell/page.tsx "$before/bench/shell/page.tsx"
  ln -s "$PWD/node_modules" "$before/node_modules"
fi
# The window draws as the program's does (without compositing where there is no render node, as
# under Xvfb here), with a steady caret.
mkdir -p "$tmp/config/gtk-3.0"
printf '[Settings]\ngtk-cursor-blink = false\n' >"$tmp/config/gtk-3.0/settings.ini"
export XDG_CONFIG_HOME=$tmp/config
export HALVEX_BENCH_MINIMAL=$tmp/minimal HALVEX_BENCH_PROBE=$tmp/screen-probe
export HALVEX_BENCH_BEFORE=$before
bash tests/lib/desktop-session.sh --display 1400x900x24 -- npx tsx bench/shell/desktop.ts \
  2> >(grep -v -e dbus-daemon -e SpiRegistry >&2)
