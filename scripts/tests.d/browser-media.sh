#!/usr/bin/env bash
# Browser media suite: the deck viewer and the stage video over generated fixtures, in headless
# Chromium.
set -uo pipefail
cd "$(dirname "$0")/../.."
suite=browser-media
source tests/lib/suite.sh
run_timed 900 node tests/browser/media.mjs
suite_exit $?
