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
work=""
trap 'desktop_release_port; [[ -n $work ]] && rm -rf "$work"' EXIT
desktop_build
work=$(mktemp -d /tmp/halvex-e2e-studio-desktop.XXXXXX)
mkdir -p "$work/home"
desktop_release_port
HOME="$work/home" HALVEX_PRESENTER_BIN="$bin" HALVEX_E2E_WORK="$work" \
  HALVEX_DEV_PORT="$port" run_timed 420 \
  bash tests/lib/desktop-session.sh --display 1920x1080x24 --wm --keyring e2e-tests \
  -- node tests/e2e/studio-desktop.mjs 2> >(session_noise)
suite_exit $?
