#!/usr/bin/env bash
# Global shortcuts against a real X server (Xvfb), with key presses sent by xdotool.
set -uo pipefail
cd "$(dirname "$0")/../.."
suite=shortcuts
source tests/lib/suite.sh
bin=${HALVEX_HOST_BUILD_DIR:-host/build}/global_shortcuts_test
[[ -x "$bin" ]] || suite_abort "$bin is not built"

out=$(GDK_BACKEND=x11 run_timed 300 bash tests/lib/desktop-session.sh --display 1280x800x24 \
  -- "$bin" --gtest_brief=1 2>&1)
rc=$?
echo "$out"
gtest_tally "$rc" "$out"
suite_close
