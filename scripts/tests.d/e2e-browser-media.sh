#!/usr/bin/env bash
# End-to-end media suite in a browser: the built front end presents the demo's deck, image and WebM
# video on the browser build's Stage window in headless Chromium.
set -uo pipefail
cd "$(dirname "$0")/../.."
suite=e2e-browser-media
source tests/lib/suite.sh
run_timed 1500 node tests/e2e/app-media.mjs
suite_exit $?
