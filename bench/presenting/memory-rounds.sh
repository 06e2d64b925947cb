#!/usr/bin/env bash
# The memory bench before and after side by side: runs it in turn on a copy of another tree (the
# "before", default /work/baseline, left untouched) and on this one, ROUNDS times (default 2), and
# writes each run and the medians to memory-results.json. Both sides run this tree's bench and
# dependencies. Usage: bench/presenting/memory-rounds.sh [BEFORE_DIR] (ROUNDS, CYCLES, DWELL_MS)
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/node-env.sh
before=${1:-/work/baseline}
rounds=${ROUNDS:-2}
copy=$(mktemp -d /tmp/halvex-memory-before.XXXXXX)
out=$(mktemp -d /tmp/halvex-memory-runs.XXXXXX)
trap 'rm -rf "$copy"' EXIT
git -C "$before" archive HEAD | tar -x -C "$copy"
ln -s "$PWD/node_modules" "$copy/node_modules"
cp bench/presenting/memory.sh bench/presenting/memory.mjs "$copy/bench/presenting/"
cp bench/startup/minimal.c "$copy/bench/startup/"
cp bench/lib/desktop-bench.sh "$copy/bench/lib/"
cp tests/lib/*.mjs "$copy/tests/lib/"
for ((r = 1; r <= rounds; r++)); do
  echo "[rounds] round $r: before" >&2
  (cd "$copy" && RESULTS="$out/before-$r.json" bash bench/presenting/memory.sh >/dev/null)
  echo "[rounds] round $r: after" >&2
  RESULTS="$out/after-$r.json" bash bench/presenting/memory.sh >/dev/null
done
node bench/presenting/memory-summary.mjs "$out" >bench/presenting/memory-results.json
cat bench/presenting/memory-results.json
