#!/usr/bin/env bash
# End-to-end suite in the desktop program: a host built against a development library server on a
# free port signs in through the real screens under Xvfb, mirrors the catalogue behind the launch
# gate, and keeps the session and the mirror across a restart; a run of show is built, reordered,
# filled from a guided suggestion and presented onto the Stage window; then destroyed items are
# purged when the catalogue moves on, and a download killed with the program resumes at the next
# start.
set -uo pipefail
cd "$(dirname "$0")/../.."
suite=e2e-desktop
source tests/lib/suite.sh
source tests/lib/desktop-build.sh
desktop_suite tests/e2e/desktop.mjs 1800
