#!/usr/bin/env bash
# The README's run command against the program's own cold start: the time from `bash
# scripts/run.sh` to the sign-in screen on screen, beside the time from starting the built program
# itself, side by side in one desktop session under Xvfb, seen by the same probe as startup.sh.
# Target: with nothing changed since the last run, the run command within 1.5x the program's own.
# With --fresh it times one first run on a fresh clone of a commit instead (set-up, builds and demo
# media included; every Debian package must already be there, or their download is timed too).
# The run command serves on free ports, not on 3000 and 4173. The load average goes with the
# figures.
# Usage: bash bench/startup/run-command.sh [rounds]          (default 5; after scripts/setup.sh run)
#        bash bench/startup/run-command.sh --fresh [commit]  (default HEAD)
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/node-env.sh
repo=$PWD
fresh=""
if [[ ${1:-} == --fresh ]]; then
  fresh=$(git rev-parse --verify "${2:-HEAD}^{commit}")
  rounds=1
else
  rounds=${1:-5}
  [[ -x host/build/halvex-presenter && -f dist/index.html ]] ||
    { echo "run the run command or scripts/setup.sh run first" >&2; exit 1; }
fi
# The run command builds for the server address in API_BASE_URL. The one this clone was built for
# leaves its set-up nothing to build; a fresh clone is built for the caller's.
api_base_url=${API_BASE_URL:-}
[[ -z $fresh ]] && api_base_url=$(sed -n 's/^API_BASE_URL:[A-Z]*=//p' host/build/CMakeCache.txt)
tmp=$(mktemp -d /tmp/halvex-run-bench.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
gcc -O2 -o "$tmp/probe" bench/lib/screen-probe.c -lX11 -lXext -lXtst
if [[ -n $fresh ]]; then
  git clone --quiet --no-checkout "$repo" "$tmp/clone"
  git -C "$tmp/clone" checkout --quiet "$fresh"
  repo=$tmp/clone
fi
# As in startup.sh: WebKit drawn in software, so the probe sees every picture, and a steady caret.
export WEBKIT_DISABLE_COMPOSITING_MODE=1
mkdir -p "$tmp/config/gtk-3.0"
printf '[Settings]\ngtk-cursor-blink = false\n' >"$tmp/config/gtk-3.0/settings.ini"
export XDG_CONFIG_HOME=$tmp/config
export HALVEX_BENCH_TMP=$tmp HALVEX_BENCH_ROUNDS=$rounds HALVEX_BENCH_REPO=$repo
export HALVEX_BENCH_FRESH=$fresh HALVEX_BENCH_API_BASE_URL=$api_base_url
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
bash tests/lib/desktop-session.sh --display 1400x900x24 --keyring run-bench -- \
  bash bench/startup/run-command-rounds.sh 2> >(grep -v -e dbus-daemon -e SpiRegistry >&2)
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
