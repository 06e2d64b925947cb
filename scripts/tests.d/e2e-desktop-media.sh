#!/usr/bin/env bash
# The Stage's media in the desktop program: a host built against a development library server on a
# free port presents a demo deck, turns its pages from the cockpit, opens a deck link's player and
# plays the demo videos (an H.264 proxy and a WebM) on the Stage window under Xvfb.
set -uo pipefail
cd "$(dirname "$0")/../.."
suite=e2e-desktop-media
source tests/lib/suite.sh
source tests/lib/desktop-build.sh
work=""
trap 'desktop_release_port; [[ -n $work ]] && rm -rf "$work"' EXIT
desktop_build
work=$(mktemp -d /tmp/halvex-e2e-media.XXXXXX)
mkdir -p "$work/home"
desktop_release_port
HOME="$work/home" HALVEX_PRESENTER_BIN="$bin" HALVEX_E2E_WORK="$work" \
  HALVEX_DEV_PORT="$port" run_timed 420 \
  bash tests/lib/desktop-session.sh --display 1920x1080x24 --wm --keyring e2e-tests \
  -- node tests/e2e/desktop-media.mjs 2> >(session_noise)
suite_exit $?
