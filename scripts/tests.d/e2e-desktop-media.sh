#!/usr/bin/env bash
# The Stage's media in the desktop program: a host built against a development library server on a
# free port presents a demo deck, turns its pages from the cockpit, opens a deck link's player and
# plays the demo videos (an H.264 proxy and a WebM) on the Stage window under Xvfb; then starts the
# program again without automation and presents a video by real clicks.
set -uo pipefail
cd "$(dirname "$0")/../.."
suite=e2e-desktop-media
source tests/lib/suite.sh
source tests/lib/desktop-build.sh
desktop_suite tests/e2e/desktop-media.mjs 1500
