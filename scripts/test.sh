#!/usr/bin/env bash
# Sets up and runs every test: TypeScript unit tests, the host's tests, browser and desktop tests.
# The suites run in lanes side by side, so that one suite's waiting (a paced download, a fuzzer's
# fixed time, a server starting) leaves the cores to the others. The steps of one lane run in
# order: the desktop end-to-end suites share one build of the program on one port, and the rest
# are spread so that the machine is busy but not swamped. Each step's output is printed whole when
# it ends, under its name, with its time; any failed step fails the run.
set -uo pipefail
cd "$(dirname "$0")/.."
# The set-up names the step that failed and shows its output.
HALVEX_WERROR=ON bash scripts/setup.sh test || { echo "no test ran: the set-up failed"; exit 1; }
source scripts/node-env.sh

# Suites not named here run in the last lane. "@name" waits until that step has ended: the unit
# tests run a worker on every core, so the browser suites wait for them, while the builds of the
# desktop program and the fuzz targets (at a lower priority) run beside them.
lanes=(
  "e2e-desktop e2e-desktop-media e2e-studio-desktop"
  "unit-tests typecheck prettier import-rules include-rules fuzz"
  "host-tests @unit-tests browser e2e-browser e2e-studio-browser"
  "@unit-tests browser-media e2e-browser-media secrets shortcuts run-keyring desktop"
)

results=$(mktemp -d /tmp/halvex-test.XXXXXX)
lane_pids=()
stop_lanes() {
  ((${#lane_pids[@]})) && kill -TERM "${lane_pids[@]}" 2>/dev/null
  wait
  rm -rf "$results"
}
trap stop_lanes EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

step() { # name, command...
  local name=$1 start rc
  shift
  start=$SECONDS
  # A process group of its own, so that stopping the step stops everything it started.
  setsid "$@" >"$results/$name.out" 2>&1 </dev/null &
  step_pid=$!
  wait "$step_pid"
  rc=$?
  step_pid=""
  {
    echo "=== $name"
    cat "$results/$name.out"
    if ((rc)); then
      echo "=== $name FAILED ($((SECONDS - start)) s)"
      touch "$results/$name.failed"
    else
      echo "=== $name passed ($((SECONDS - start)) s)"
    fi
  } | flock "$results" cat
  touch "$results/$name.ended"
}

run_step() { # name
  case $1 in
    prettier) step prettier npx prettier --check --log-level warn . ;;
    typecheck) step typecheck npx tsc -p tsconfig.json ;;
    import-rules) step import-rules npx depcruise src packages/shared/src dev-server/src \
      --config .dependency-cruiser.cjs ;;
    include-rules) step include-rules node scripts/check-host-includes.mjs ;;
    unit-tests) step "unit-tests" node scripts/vitest-summary.mjs vitest.config.ts ;;
    host-tests) step "host-tests" ctest --test-dir host/build --output-on-failure -j"$(nproc)" ;;
    *) [[ -f scripts/tests.d/$1.sh ]] && step "$1" bash "scripts/tests.d/$1.sh" ;;
  esac
}

run_lane() { # step names...
  # A lane stopped by the run's end passes the signal on to the step it is in.
  step_pid=""
  trap '[[ -n $step_pid ]] && kill -TERM -- "-$step_pid" 2>/dev/null && wait "$step_pid"; exit 143' TERM
  for name; do
    if [[ $name == @* ]]; then
      until [[ -e $results/${name#@}.ended ]]; do sleep 1; done
    else
      run_step "$name"
    fi
  done
}

named=" ${lanes[*]//@/} "
for suite in scripts/tests.d/*.sh; do
  name=$(basename "$suite" .sh)
  [[ $named == *" $name "* ]] || lanes[${#lanes[@]} - 1]+=" $name"
done

started=$SECONDS
for lane in "${lanes[@]}"; do
  # shellcheck disable=SC2086 # the lane is a list of names
  run_lane $lane &
  lane_pids+=($!)
done
wait "${lane_pids[@]}"
lane_pids=()

failed=("$results"/*.failed)
if [[ -e ${failed[0]} ]]; then
  echo "SOME TESTS FAILED ($((SECONDS - started)) s):" "${failed[@]##*/}" | sed 's/\.failed//g'
  exit 1
fi
echo "ALL TESTS PASSED ($((SECONDS - started)) s)"
