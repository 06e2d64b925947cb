#!/usr/bin/env bash
# Desktop tests: the real program under Xvfb with a window manager, a private D-Bus session and
# an unlocked keyring, driven through WebKitWebDriver and xdotool.
set -uo pipefail
cd "$(dirname "$0")/../.."
bin=$(realpath "${HALVEX_PRESENTER_BIN:-host/build/halvex-presenter}" 2>/dev/null)
if [[ ! -x "$bin" ]]; then
  echo "no program at ${HALVEX_PRESENTER_BIN:-host/build/halvex-presenter}; build the host first"
  echo "desktop: 0 passed, 1 failed"
  exit 1
fi
work=$(mktemp -d /tmp/halvex-desktop.XXXXXX)
trap 'rm -rf "$work"' EXIT
# A display number unlikely to collide with other test runs; xvfb-run -a moves on from a taken one.
display=$((200 + RANDOM % 500))
HALVEX_PRESENTER_BIN="$bin" HALVEX_DESKTOP_WORK="$work" timeout -k 10 240 \
  xvfb-run -a -n "$display" -s "-screen 0 1920x1080x24 -nolisten tcp" \
  dbus-run-session -- bash tests/desktop/session.sh 2> >(grep -v -e dbus-daemon -e SpiRegistry >&2)
rc=$?
if ((rc == 124)); then
  echo "desktop: timed out"
  echo "desktop: 0 passed, 1 failed"
fi
exit $rc
