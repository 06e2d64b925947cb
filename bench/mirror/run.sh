#!/usr/bin/env bash
# The mirror of a large catalogue in the desktop program, end to end (bench/mirror/desktop.mjs):
# each tree given (default: this one) is built once, front end and host, against a library server
# port of its own; then the rounds alternate the trees, each in a fresh desktop session under Xvfb
# with a fresh data folder. One JSON line per round on standard output.
#   bench/mirror/run.sh [tree …]     MIRROR_ITEMS=20000 ROUNDS=1 MIRROR_MAX_SECONDS=1500
# MIRROR_KINDS=decks makes every item a deck (each gets a cover drawn in the page). A run goes on
# until every deck also has its cover, so trees that draw covers at different paces do the same work.
# MIRROR_DECK=file.pdf makes every deck a copy of that file (MIRROR_COVER_OUT=file.jpg then shows
# how the program draws its cover).
# MIRROR_BUILD=name builds into host/<name> (default build-bench-mirror), so a build of a tree can
# run while another build of the same tree is measured.
# With JSC_logGC=1 MIRROR_PROGRAM_LOG=file the program's standard error (the script engine's log of
# each collection, with the heap's size before and after) is added to that file: one tree a run.
# Target: at 20,000 items, the pace of the last tenth of the files ≥ 0.9 × the first tenth's,
# with the page's web process memory bounded and no answer from the page slower than 1 s.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cd "$here"
source scripts/node-env.sh
trees=("$@")
((${#trees[@]})) || trees=("$here")
rounds=${ROUNDS:-1}
free_port() { node -e 'const s = require("net").createServer();
  s.listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); });'; }

builds=() ports=()
for tree in "${trees[@]}"; do
  tree=$(cd "$tree" && pwd)
  build=$tree/host/${MIRROR_BUILD:-build-bench-mirror}
  mkdir -p "$build"
  port=$(free_port)
  { (cd "$tree" && API_BASE_URL="http://localhost:$port/" npx vite build --bypass-lock \
      --outDir "$build/dist" --emptyOutDir) &&
    cmake -S "$tree/host" -B "$build" -DCMAKE_BUILD_TYPE=Release -DHALVEX_WERROR=OFF \
      -DHALVEX_TESTS=OFF -DAPI_BASE_URL="http://localhost:$port" -DHALVEX_DIST_DIR="$build/dist" &&
    nice -n 10 cmake --build "$build" -j4 --target halvex-presenter; } \
    >"$build.log" 2>&1 || { tail -20 "$build.log" >&2; exit 1; }
  builds+=("$build/halvex-presenter") ports+=("$port")
done

work=""
trap '[[ -n $work ]] && rm -rf "$work"' EXIT
for ((round = 0; round < rounds; round++)); do
  for i in "${!builds[@]}"; do
    work=$(mktemp -d /tmp/halvex-bench-mirror.XXXXXX)
    # The session's keyring is made in this home as the session starts.
    mkdir -p "$work/home"
    HOME="$work/home" HALVEX_PRESENTER_BIN="${builds[i]}" HALVEX_BENCH_WORK="$work" \
      HALVEX_DEV_PORT="${ports[i]}" bash tests/lib/desktop-session.sh --display 1920x1080x24 --wm \
      --keyring bench -- node bench/mirror/desktop.mjs
    rm -rf "$work"
    work=""
  done
done
