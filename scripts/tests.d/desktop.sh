#!/usr/bin/env bash
# Desktop tests: the real program under Xvfb with a window manager, a private D-Bus session and
# an unlocked keyring, driven through WebKitWebDriver and xdotool.
set -uo pipefail
cd "$(dirname "$0")/../.."
suite=desktop
source tests/lib/suite.sh
bin=$(realpath "${HALVEX_PRESENTER_BIN:-host/build/halvex-presenter}" 2>/dev/null)
[[ -x "$bin" ]] ||
  suite_abort "no program at ${HALVEX_PRESENTER_BIN:-host/build/halvex-presenter}; build the host first"
# Built with the host's tests beside the program: tries the ways out of a web process's sandbox.
probe=$(dirname "$bin")/sandbox_escape_probe
[[ -x "$probe" ]] || suite_abort "no $probe; build the host's tests first"
work=$(mktemp -d /tmp/halvex-desktop.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
HOME="$work/home" HALVEX_PRESENTER_BIN="$bin" HALVEX_DESKTOP_WORK="$work" HALVEX_SANDBOX_PROBE="$probe" \
  run_timed 900 \
  bash tests/lib/desktop-session.sh --display 1920x1080x24 --wm --keyring desktop-tests \
  -- node tests/desktop/desktop.mjs 2> >(session_noise)
suite_exit $?
