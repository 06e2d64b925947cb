#!/usr/bin/env bash
# Start-up benchmark: the time from process start to the sign-in screen on screen, for the
# program and for a minimal WebKitGTK window (bench/startup/minimal.c) showing the same built
# front end (served over loopback HTTP, where it runs its browser platform and shows the same
# sign-in screen), side by side in one run under Xvfb with a screen the size of the window.
#
# A probe (bench/startup/probe.c) samples the screen every few milliseconds and notes each change.
# "On screen" is the last change before the picture stays still for 4 s; the steps are the
# distinct pictures shown before it (a blank or grey window, an empty page, a loading line, …).
# Usage: bash bench/startup/startup.sh [rounds]   (after scripts/setup.sh; default 5 rounds)
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-5}
bin=$PWD/host/build/halvex-presenter
[[ -x $bin && -f dist/index.html ]] || { echo "build first: bash scripts/setup.sh" >&2; exit 1; }
tmp=$(mktemp -d /tmp/halvex-startup.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
gcc -O2 -o "$tmp/probe" bench/startup/probe.c -lX11
gcc -O2 -o "$tmp/minimal" bench/startup/minimal.c $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
# WebKit draws through GL by default, which a screen capture under Xvfb does not see; drawn in
# software (the same for both programs) every picture reaches the screen the probe reads.
export WEBKIT_DISABLE_COMPOSITING_MODE=1
export HALVEX_BENCH_TMP=$tmp HALVEX_BENCH_ROUNDS=$rounds HALVEX_BENCH_BIN=$bin
bash tests/lib/desktop-session.sh --display 1400x900x24 --keyring startup-bench -- \
  bash bench/startup/rounds.sh 2> >(grep -v -e dbus-daemon -e SpiRegistry >&2)
