#!/usr/bin/env bash
# End-to-end suite of the studio in the desktop program: an administrator's program uploads a
# video and a deck and publishes them, a representative's program mirrors them verified, and a
# deletion for ever purges the representative's copy at its next start.
set -uo pipefail
cd "$(dirname "$0")/../.."
suite=e2e-studio-desktop
source tests/lib/suite.sh
build=host/build-e2e-studio
mkdir -p "$build"
# One run at a time: a second would rebuild the program under the first.
exec 9>"$build/suite.lock"
flock 9
holder=""
work=""
trap '[[ -n $holder ]] && kill "$holder" 2>/dev/null; [[ -n $work ]] && rm -rf "$work"' EXIT
# The port is built into the program, so it stays taken (by a holder) until the server needs it.
exec 3< <(exec node -e 'const s = require("net").createServer();
  s.listen(0, "127.0.0.1", () => console.log(s.address().port));' </dev/null)
holder=$!
port=""
read -r -t 10 port <&3 || suite_abort "no free port"
origin="http://localhost:$port"
API_BASE_URL="$origin/" npx vite build --outDir "$build/dist" --emptyOutDir >"$build.log" 2>&1 ||
  suite_abort "the front end did not build: $(tail -20 "$build.log")"
{ cmake -S host -B "$build" -DHALVEX_WERROR=ON -DAPI_BASE_URL="$origin" \
  -DHALVEX_DIST_DIR="$PWD/$build/dist" && cmake --build "$build" -j8 --target halvex-presenter; } \
  >>"$build.log" 2>&1 || suite_abort "the program did not build: $(tail -20 "$build.log")"
work=$(mktemp -d /tmp/halvex-e2e-studio-desktop.XXXXXX)
mkdir -p "$work/home"
kill "$holder"
wait "$holder" 2>/dev/null
holder=""
HOME="$work/home" HALVEX_PRESENTER_BIN="$PWD/$build/halvex-presenter" HALVEX_E2E_WORK="$work" \
  HALVEX_DEV_PORT="$port" run_timed 420 \
  bash tests/lib/desktop-session.sh --display 1920x1080x24 --wm --keyring e2e-tests \
  -- node tests/e2e/studio-desktop.mjs 2> >(session_noise)
suite_exit $?
