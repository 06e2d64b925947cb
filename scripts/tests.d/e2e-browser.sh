#!/usr/bin/env bash
# End-to-end suite: the built front end signs in to the development library server in headless
# Chromium and mirrors the catalogue behind the launch gate, builds, reorders and presents a run of
# show with a guided suggestion taken into it, then purges destroyed items when the catalogue moves
# on.
set -uo pipefail
cd "$(dirname "$0")/../.."
suite=e2e-browser
source tests/lib/suite.sh
run_timed 1500 node tests/e2e/app.mjs
suite_exit $?
