# Sourced by the desktop benchmarks: builds the program against a development library server on a
# free port (into host/build-bench-<name>), then runs a script in a desktop session under Xvfb.
#
#   bench_desktop_build <name> [cmd…] sets $build, $port and $work (with a home folder in it); a
#                                     command given is run with the built front end's folder added
#                                     as its last argument, before the program embeds it
#   bench_desktop_other <dir> <name>  after it: builds another source tree (a copy of an older
#                                     commit, with its own node_modules) the same way, against the
#                                     same server, into $PWD/host/build-bench-<name>; sets $other
#   bench_desktop_run <WxHxD> <cmd…>  runs the command with the session's variables set
#
# The port is built into the program, so it stays taken (by a holder) until the server needs it.
bench_holder=""
bench_work=""
trap '[[ -n $bench_holder ]] && kill "$bench_holder" 2>/dev/null; [[ -n $bench_work ]] && rm -rf "$bench_work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/node-env.sh"

bench_desktop_build() {
  build=host/build-bench-$1
  mkdir -p "$build"
  exec 3< <(exec node -e 'const s = require("net").createServer();
    s.listen(0, "127.0.0.1", () => console.log(s.address().port));' </dev/null)
  bench_holder=$!
  read -r -t 10 port <&3
  local origin="http://localhost:$port" name=$1
  shift
  { API_BASE_URL="$origin/" npx vite build --outDir "$build/dist" --emptyOutDir &&
    { [[ $# -eq 0 ]] || "$@" "$build/dist"; } &&
    cmake -S host -B "$build" -DCMAKE_BUILD_TYPE=Release -DHALVEX_WERROR=OFF -DHALVEX_TESTS=OFF \
      -DAPI_BASE_URL="$origin" -DHALVEX_DIST_DIR="$PWD/$build/dist" &&
    cmake --build "$build" -j"$(nproc)" --target halvex-presenter; } >"$build.log" 2>&1 ||
    { tail -20 "$build.log" >&2; exit 1; }
  work=$(mktemp -d "/tmp/halvex-bench-$name.XXXXXX")
  bench_work=$work
  # The session's keyring is made in this home as the session starts: without it, the keyring
  # daemon asks for a password on screen and the program waits for ever.
  mkdir -p "$work/home"
}

bench_desktop_other() { # source tree, name
  other=$PWD/host/build-bench-$2
  mkdir -p "$other"
  local origin="http://localhost:$port"
  { (cd "$1" && API_BASE_URL="$origin/" npx vite build --outDir "$other/dist" --emptyOutDir) &&
    cmake -S "$1/host" -B "$other" -DCMAKE_BUILD_TYPE=Release -DHALVEX_WERROR=OFF \
      -DHALVEX_TESTS=OFF -DAPI_BASE_URL="$origin" -DHALVEX_DIST_DIR="$other/dist" &&
    cmake --build "$other" -j"$(nproc)" --target halvex-presenter; } >"$other.log" 2>&1 ||
    { tail -20 "$other.log" >&2; exit 1; }
}

bench_desktop_run() { # display, command…
  local display=$1
  shift
  kill "$bench_holder"
  wait "$bench_holder" 2>/dev/null || true
  bench_holder=""
  HOME="$work/home" HALVEX_PRESENTER_BIN="$PWD/$build/halvex-presenter" HALVEX_BENCH_WORK="$work" \
    HALVEX_DEV_PORT="$port" bash tests/lib/desktop-session.sh --display "$display" --wm \
    --keyring bench -- "$@"
}
