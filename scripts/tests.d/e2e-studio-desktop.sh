#!/usr/bin/env bash
# End-to-end suite of the studio in the desktop program: an administrator's program uploads a
# video and a deck and publishes them, a representative's program mirrors them verified, and a
# deletion for ever purges the representative's copy at its next start; the administrator's
# program judges the video from the board and administers the team.
set -uo pipefail
cd "$(dirname "$0")/../.."
suite=e2e-studio-desktop
source tests/lib/suite.sh
source tests/lib/desktop-build.sh
desktop_suite tests/e2e/studio-desktop.mjs 1200
