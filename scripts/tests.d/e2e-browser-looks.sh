#!/usr/bin/env bash
# End-to-end suite of what the client sees, in headless Chromium at the main window's default and
# smallest sizes: one typeface, no missing glyphs, the design's own controls, a chip row within
# reach, dialogs that hold the focus and the cockpit's blank button in its two looks.
set -uo pipefail
cd "$(dirname "$0")/../.."
suite=e2e-browser-looks
source tests/lib/suite.sh
run_timed 1500 node tests/e2e/looks.mjs
suite_exit $?
