#!/usr/bin/env bash
# End-to-end suite in the desktop program: a host built against a development library server on a
# free port signs in through the real screens under Xvfb, mirrors the catalogue behind the launch
# gate, and keeps the session and the mirror across a restart; a run of show is built, reordered,
# filled from a guided suggestion and presented onto the Stage window; then destroyed items are
# purged when the catalogue moves on, and a download killed with the program resumes at the next
# start.
#
# The server's address is built into the program and the front end, so the suite keeps one build
# in host/build-e2e and runs again on the port it was built for while that port is free: then the
# front end is rebuilt only when its inputs changed, and the host only recompiles what changed
# (another port recompiles one generated unit and rebuilds the front end).
set -uo pipefail
cd "$(dirname "$0")/../.."
suite=e2e-desktop
source tests/lib/suite.sh
build=host/build-e2e
mkdir -p "$build"
# One run at a time: a second would rebuild the program under the first.
exec 9>"$build/suite.lock"
flock 9
holder=""
work=""
trap '[[ -n $holder ]] && kill "$holder" 2>/dev/null; [[ -n $work ]] && rm -rf "$work"' EXIT
# The port stays taken (by a holder) until the server needs it: the last build's port when it is
# free, else one the system picks.
last=$(cat "$build/port" 2>/dev/null)
exec 3< <(exec node -e 'const s = require("net").createServer();
  const take = (p) => s.listen(p, "127.0.0.1", () => console.log(s.address().port));
  s.once("error", () => take(0));
  take(Number(process.argv[1]) || 0);' "${last:-0}" </dev/null)
holder=$!
port=""
read -r -t 10 port <&3 || suite_abort "no free port"
origin="http://localhost:$port"

# The front end's inputs, the server's address among them.
inputs=$( {
  echo "$origin"
  find src packages public -type f -not -path "*/node_modules/*" -print0 | sort -z |
    xargs -0 sha256sum
  sha256sum index.html vite.config.ts package.json package-lock.json tsconfig*.json
} | sha256sum | cut -d' ' -f1)
if [[ ! -f $build/dist/index.html || "$(cat "$build/dist.inputs" 2>/dev/null)" != "$inputs" ]]; then
  rm -f "$build/dist.inputs"
  API_BASE_URL="$origin/" npx vite build --outDir "$build/dist" --emptyOutDir >"$build.log" 2>&1 ||
    suite_abort "the front end did not build: $(tail -20 "$build.log")"
  echo "$inputs" >"$build/dist.inputs"
else
  echo "front end: reused (inputs unchanged)" >"$build.log"
fi
{ cmake -S host -B "$build" -DHALVEX_WERROR=ON -DAPI_BASE_URL="$origin" \
  -DHALVEX_DIST_DIR="$PWD/$build/dist" && cmake --build "$build" -j8 --target halvex-presenter; } \
  >>"$build.log" 2>&1 || suite_abort "the program did not build: $(tail -20 "$build.log")"
echo "$port" >"$build/port"
work=$(mktemp -d /tmp/halvex-e2e-desktop.XXXXXX)
mkdir -p "$work/home"
kill "$holder"
wait "$holder" 2>/dev/null
holder=""
HOME="$work/home" HALVEX_PRESENTER_BIN="$PWD/$build/halvex-presenter" HALVEX_E2E_WORK="$work" \
  HALVEX_DEV_PORT="$port" run_timed 600 \
  bash tests/lib/desktop-session.sh --display 1920x1080x24 --wm --keyring e2e-tests \
  -- node tests/e2e/desktop.mjs 2> >(session_noise)
suite_exit $?
