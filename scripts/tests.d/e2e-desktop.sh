#!/usr/bin/env bash
# End-to-end suite in the desktop program: a host built against a development library server on a
# free port signs in through the real screens under Xvfb, mirrors the catalogue behind the launch
# gate, and keeps the session and the mirror across a restart.
set -uo pipefail
cd "$(dirname "$0")/../.."
fail() {
  echo "$1"
  echo "e2e-desktop: 0 passed, 1 failed"
  exit 1
}
port=$(node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
build=host/build-e2e
origin="http://localhost:$port"
API_BASE_URL="$origin/" npx vite build --outDir "$build/dist" --emptyOutDir >"$build.log" 2>&1 ||
  fail "the front end did not build: $(tail -20 "$build.log")"
{ cmake -S host -B "$build" -DHALVEX_WERROR=ON -DAPI_BASE_URL="$origin" \
  -DHALVEX_DIST_DIR="$PWD/$build/dist" && cmake --build "$build" -j8 --target halvex-presenter; } \
  >>"$build.log" 2>&1 || fail "the program did not build: $(tail -20 "$build.log")"
work=$(mktemp -d /tmp/halvex-e2e-desktop.XXXXXX)
trap 'rm -rf "$work"' EXIT
display=$((200 + RANDOM % 500))
HALVEX_PRESENTER_BIN="$PWD/$build/halvex-presenter" HALVEX_E2E_WORK="$work" HALVEX_DEV_PORT="$port" \
  timeout -k 10 420 xvfb-run -a -n "$display" -s "-screen 0 1920x1080x24 -nolisten tcp" \
  dbus-run-session -- bash tests/e2e/desktop-session.sh 2> >(grep -v -e dbus-daemon -e SpiRegistry >&2)
rc=$?
if ((rc == 124)); then
  echo "e2e-desktop: timed out"
  echo "e2e-desktop: 0 passed, 1 failed"
fi
exit $rc
