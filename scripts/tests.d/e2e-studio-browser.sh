#!/usr/bin/env bash
# End-to-end suite of the studio in headless Chromium: an administrator creates items, uploads a
# video and a deck and publishes them; a representative's browser mirrors them verified; a
# deletion for ever purges the representative's copy; the administrator judges the video from the
# board and administers the team (adding, resetting, disabling and removing accounts).
set -uo pipefail
cd "$(dirname "$0")/../.."
suite=e2e-studio-browser
source tests/lib/suite.sh
run_timed 1500 node tests/e2e/studio.mjs
suite_exit $?
