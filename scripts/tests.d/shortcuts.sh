#!/usr/bin/env bash
# Global shortcuts against a real X server (Xvfb), with key presses sent by xdotool.
set -uo pipefail
cd "$(dirname "$0")/../.."
bin=${HALVEX_HOST_BUILD_DIR:-host/build}/global_shortcuts_test

if [[ ! -x "$bin" ]]; then
  echo "shortcuts: $bin is not built"
  echo "shortcuts: 0 passed, 1 failed"
  exit 1
fi

# Xvfb picks a free display and writes its number to the pipe.
exec 3< <(
  Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null &
  echo "pid $!"
  wait
)
read -r _ xvfb_pid <&3
display=""
read -r -t 10 display <&3
trap 'kill "$xvfb_pid" 2>/dev/null' EXIT
if [[ -z "$display" ]]; then
  echo "shortcuts: Xvfb did not start"
  echo "shortcuts: 0 passed, 1 failed"
  exit 1
fi

out=$(DISPLAY=":$display" GDK_BACKEND=x11 timeout 120 "$bin" --gtest_brief=1 2>&1)
rc=$?
echo "$out"
passed=$(grep -oP '^\[  PASSED  \] \K[0-9]+' <<<"$out" | tail -1)
failed=$(grep -cP '^\[  FAILED  \] \S+ \([0-9]+ ms\)$' <<<"$out")
passed=${passed:-0}
failed=${failed:-0}
if ((rc != 0 && failed == 0)); then failed=1; fi
echo "shortcuts: $passed passed, $failed failed"
((failed == 0 && passed > 0))
