#!/usr/bin/env bash
# Browser suite: the front end's browser platform and client against the development library
# server, in headless Chromium.
set -uo pipefail
cd "$(dirname "$0")/../.."
suite=browser
source tests/lib/suite.sh
run_timed 1500 node tests/browser/run.mjs
suite_exit $?
