#!/usr/bin/env bash
# Time from a cockpit key press to the Stage window painting the next slot, in the desktop program:
# a host built against a development library server on a free port, under Xvfb with a window
# manager, signed in, presenting two pictures. Usage: bench/presenting/desktop.sh  (ROUNDS=30)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=host/build-bench-presenting
mkdir -p "$build"
holder=""
work=""
trap '[[ -n $holder ]] && kill "$holder" 2>/dev/null; [[ -n $work ]] && rm -rf "$work"' EXIT
# The port is built into the program, so it stays taken (by a holder) until the server needs it.
exec 3< <(exec node -e 'const s = require("net").createServer();
  s.listen(0, "127.0.0.1", () => console.log(s.address().port));' </dev/null)
holder=$!
read -r -t 10 port <&3
origin="http://localhost:$port"
{ API_BASE_URL="$origin/" npx vite build --outDir "$build/dist" --emptyOutDir &&
  cmake -S host -B "$build" -DCMAKE_BUILD_TYPE=Release -DHALVEX_WERROR=OFF -DAPI_BASE_URL="$origin" \
    -DHALVEX_DIST_DIR="$PWD/$build/dist" &&
  cmake --build "$build" -j8 --target halvex-presenter; } >"$build.log" 2>&1 ||
  { tail -20 "$build.log" >&2; exit 1; }
work=$(mktemp -d /tmp/halvex-bench-presenting.XXXXXX)
# The session's keyring is made in this home as the session starts: without it, the keyring daemon
# asks for a password on screen and the program waits for ever.
mkdir -p "$work/home"
kill "$holder"
wait "$holder" 2>/dev/null || true
holder=""
HOME="$work/home" HALVEX_PRESENTER_BIN="$PWD/$build/halvex-presenter" HALVEX_BENCH_WORK="$work" \
  HALVEX_DEV_PORT="$port" bash tests/lib/desktop-session.sh --display 1920x1080x24 --wm \
  --keyring bench -- node bench/presenting/desktop.mjs
