#!/usr/bin/env bash
# The window layer (windows by label, the window manager's close) against a real X server (Xvfb)
# with a window manager and WebKitGTK, in-process.
set -uo pipefail
cd "$(dirname "$0")/../.."
suite=web-windows
source tests/lib/suite.sh
bin=${HALVEX_HOST_BUILD_DIR:-host/build}/web_app_test
[[ -x "$bin" ]] || suite_abort "$bin is not built"

out=$(GDK_BACKEND=x11 run_timed 300 bash tests/lib/desktop-session.sh --display 1280x800x24 --wm \
  -- "$bin" --gtest_brief=1 2>&1)
rc=$?
echo "$out"
gtest_tally "$rc" "$out"
suite_close
