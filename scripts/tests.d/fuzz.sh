#!/usr/bin/env bash
# libFuzzer targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer) over the host's
# readers of outside input, all at once, each for a bounded time from its seed corpus in
# host/fuzz/<target>/. Built in a build folder of their own (at a lower priority, beside suites
# with time limits); the corpora in the tree are only read. A target passes when it ran its time
# out without a finding. FUZZ_SECONDS sets the time per target (default 20).
set -uo pipefail
cd "$(dirname "$0")/../.."
suite=fuzz
source tests/lib/suite.sh

seconds=${FUZZ_SECONDS:-20}
build=${HALVEX_FUZZ_BUILD_DIR:-host/build-fuzz}
command -v clang++ >/dev/null || suite_abort "clang++ is not installed (run scripts/setup.sh)"

log=$(mktemp)
work=$(mktemp -d)
trap 'rm -rf "$log" "$work"' EXIT
if ! { cmake -S host/fuzz -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo && nice -n 10 cmake --build "$build" -j"$(nproc)"; } >"$log" 2>&1; then
  cat "$log"
  suite_abort "the fuzz targets did not build"
fi

# The targets run side by side, one core each: the run takes one target's time, not the sum.
targets=()
pids=()
for dir in host/fuzz/*/; do
  target=$(basename "$dir")
  [[ -x "$build/fuzz_$target" ]] || continue
  corpus="$work/$target"
  cp -r "$dir/corpus" "$corpus"
  mkdir -p "$work/$target-findings"
  # -close_fd_mask=2 keeps the code's own messages out; libFuzzer's report still shows.
  (cd "$work" && run_timed $((seconds + 60)) "$OLDPWD/$build/fuzz_$target" \
    -max_total_time="$seconds" -close_fd_mask=2 -artifact_prefix="$work/$target-findings/" \
    -print_final_stats=1 "$corpus" >"$work/$target.out" 2>&1) &
  targets+=("$target")
  pids+=($!)
done
trap 'kill "${pids[@]}" 2>/dev/null; wait; rm -rf "$log" "$work"' EXIT

for i in "${!targets[@]}"; do
  target=${targets[i]}
  wait "${pids[i]}"
  rc=$?
  out=$(cat "$work/$target.out")
  artifacts="$work/$target-findings/"
  runs=$(grep -oP '^Done \K[0-9]+(?= runs)' <<<"$out" | tail -1)
  if ((rc == 0)) && [[ -n "$runs" ]]; then
    echo "$suite: $target ran ${runs} inputs in ${seconds} s, no finding"
    passed=$((passed + 1))
  else
    echo "$out" | grep -v -e '^#' -e '^INFO:' | tail -40
    for finding in "$artifacts"*; do
      [[ -f "$finding" ]] && echo "$suite: $target finding (base64): $(base64 -w0 "$finding")"
    done
    echo "$suite: $target FAILED (exit $rc)"
    failed=$((failed + 1))
  fi
done
suite_close
