#!/usr/bin/env bash
# Start-up benchmark: the time from process start to the sign-in screen on screen, for the
# program and for a minimal WebKitGTK window (bench/startup/minimal.c) showing the same built
# front end (served over loopback HTTP, where it runs its browser platform and shows the same
# sign-in screen), side by side in one run under Xvfb with a screen the size of the window.
#
# A probe (bench/lib/screen-probe.c) samples the screen every few milliseconds and notes each change
# of any pixel. "On screen" is the last change before the picture stays still for 4 s; the steps
# are the distinct pictures shown after the empty screen and before it (a blank or grey window, an
# empty page, a loading line, a font swap, …): one step is a window in the page's background
# colour and then the finished screen.
# Usage: bash bench/startup/startup.sh [rounds] [frames-dir]   (after scripts/setup.sh; default 5
# rounds; with a frames directory every picture is kept there as <name>.<round>/NN-MS.ppm)
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/node-env.sh
rounds=${1:-5}
frames=${2:+$(realpath -m "$2")}
bin=$PWD/host/build/halvex-presenter
[[ -x $bin && -f dist/index.html ]] || { echo "build first: bash scripts/setup.sh" >&2; exit 1; }
tmp=$(mktemp -d /tmp/halvex-startup.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
gcc -O2 -o "$tmp/probe" bench/lib/screen-probe.c -lX11 -lXext -lXtst
gcc -O2 -o "$tmp/minimal" bench/startup/minimal.c $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
# WebKit draws through GL by default, which a screen capture under Xvfb does not see; drawn in
# software (the same for both programs) every picture reaches the screen the probe reads.
export WEBKIT_DISABLE_COMPOSITING_MODE=1
# A blinking caret in the focused field would change the picture for ever: both programs get a
# steady one.
mkdir -p "$tmp/config/gtk-3.0"
printf '[Settings]\ngtk-cursor-blink = false\n' >"$tmp/config/gtk-3.0/settings.ini"
export XDG_CONFIG_HOME=$tmp/config
export HALVEX_BENCH_TMP=$tmp HALVEX_BENCH_ROUNDS=$rounds HALVEX_BENCH_BIN=$bin
export HALVEX_BENCH_FRAMES=$frames
bash tests/lib/desktop-session.sh --display 1400x900x24 --keyring startup-bench -- \
  bash bench/startup/rounds.sh 2> >(grep -v -e dbus-daemon -e SpiRegistry >&2)
