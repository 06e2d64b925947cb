#!/usr/bin/env bash
# One series inside the run-command benchmark's desktop session (see run-command.sh).
set -euo pipefail
tmp=$HALVEX_BENCH_TMP
repo=$HALVEX_BENCH_REPO
free_port() {
  node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'
}

# Runs one command and prints "<name> <on-screen ms> <load>": the last change of the picture
# before it stays still for 4 s, then the times of every picture shown.
measure() { # name, limit ms, command...
  local name=$1 limit=$2 out start pid
  shift 2
  out="$tmp/$name.$round"
  start=$(date +%s%N)
  "$@" >"$tmp/log.$name.$round" 2>&1 &
  pid=$!
  "$tmp/probe" "$start" 0 0 1400 900 4000 "$limit" >"$out"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
  awk -v name="$name" -v load="$(cut -d' ' -f1 /proc/loadavg)" '
    { t[NR] = $1; steps = steps " " int($1) }
    END { printf "%-12s %6.0f ms  load %s  (pictures at%s ms)\n", name, t[NR], load, steps }' "$out"
}

# The ports are picked before the clock starts.
run_command() { # data dir, server port, browser build port
  env XDG_DATA_HOME="$1" HALVEX_DEV_PORT="$2" HALVEX_WEB_PORT="$3" \
    API_BASE_URL="$HALVEX_BENCH_API_BASE_URL" bash "$repo/scripts/run.sh"
}

for ((round = 1; round <= HALVEX_BENCH_ROUNDS; round++)); do
  data=$tmp/data.$round
  mkdir -p "$data/program" "$data/run"
  if [[ -n $HALVEX_BENCH_FRESH ]]; then
    measure first-run 3600000 run_command "$data/run" "$(free_port)" "$(free_port)"
    tail -n 30 "$tmp/log.first-run.$round" >&2
  else
    measure program 30000 env XDG_DATA_HOME="$data/program" "$repo/host/build/halvex-presenter"
    measure run-command 30000 run_command "$data/run" "$(free_port)" "$(free_port)"
  fi
done
[[ -n $HALVEX_BENCH_FRESH ]] && exit 0
# Medians over the rounds, and the target.
median() { # name
  local files=("$tmp/$1".[0-9]*) values
  values=$(for f in "${files[@]}"; do tail -n 1 "$f" | cut -d' ' -f1; done | sort -n)
  sed -n "$(((${#files[@]} + 1) / 2))p" <<<"$values"
}
program=$(median program)
command=$(median run-command)
awk -v p="$program" -v c="$command" 'BEGIN {
  printf "median: program %.0f ms, run command %.0f ms: %.2fx the program (target 1.5x: %s)\n",
    p, c, c / p, c / p <= 1.5 ? "within" : "OVER" }'
