# Sourced by the desktop end-to-end suites under scripts/tests.d/ (after tests/lib/suite.sh): one
# build of the program and its front end in host/build-e2e, shared by every suite and kept across
# runs.
#
# The library server's address is built into the program and the front end, so the build runs
# again on the port it was built for while that port is free: then the front end is rebuilt only
# when its inputs changed and the host only recompiles what changed (another port recompiles one
# generated unit and rebuilds the front end). The port stays taken by a holder until the suite's
# server needs it.
#
# `desktop_suite <script> <seconds>` builds (or reuses) the program, then runs one WebDriver script
# against it in a desktop session under a time limit. The build's lock is held until the suite ends,
# so a second suite never rebuilds the program under a first.
desktop_build_dir=host/build-e2e
desktop_port_holder=""

desktop_build() {
  local build=$desktop_build_dir last inputs
  mkdir -p "$build"
  exec 9>"$build/suite.lock"
  flock 9
  last=$(cat "$build/port" 2>/dev/null)
  exec 3< <(exec node -e 'const s = require("net").createServer();
    const take = (p) => s.listen(p, "127.0.0.1", () => console.log(s.address().port));
    s.once("error", () => take(0));
    take(Number(process.argv[1]) || 0);' "${last:-0}" </dev/null)
  desktop_port_holder=$!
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
    # Other suites build their own front ends at the same time: past Vite's per-project lock.
    API_BASE_URL="$origin/" npx vite build --bypass-lock --outDir "$build/dist" --emptyOutDir \
      >"$build.log" 2>&1 ||
      suite_abort "the front end did not build: $(tail -20 "$build.log")"
    echo "$inputs" >"$build/dist.inputs"
  else
    echo "front end: reused (inputs unchanged)" >"$build.log"
  fi
  # The compiler at a lower priority: suites running beside this one have time limits.
  { cmake -S host -B "$build" -DHALVEX_WERROR=ON -DAPI_BASE_URL="$origin" \
    -DHALVEX_DIST_DIR="$PWD/$build/dist" &&
    nice -n 10 cmake --build "$build" -j8 --target halvex-presenter; } \
    >>"$build.log" 2>&1 || suite_abort "the program did not build: $(tail -20 "$build.log")"
  echo "$port" >"$build/port"
  bin=$PWD/$build/halvex-presenter
}

desktop_release_port() {
  [[ -n $desktop_port_holder ]] || return 0
  kill "$desktop_port_holder" 2>/dev/null
  wait "$desktop_port_holder" 2>/dev/null
  desktop_port_holder=""
}

desktop_suite() { # WebDriver script, time limit in seconds
  desktop_work=""
  trap 'desktop_release_port; [[ -n $desktop_work ]] && rm -rf "$desktop_work"' EXIT
  desktop_build
  desktop_work=$(mktemp -d "/tmp/halvex-$suite.XXXXXX")
  mkdir -p "$desktop_work/home"
  desktop_release_port
  HOME="$desktop_work/home" HALVEX_PRESENTER_BIN="$bin" HALVEX_E2E_WORK="$desktop_work" \
    HALVEX_DEV_PORT="$port" run_timed "$2" \
    bash tests/lib/desktop-session.sh --display 1920x1080x24 --wm --keyring e2e-tests \
    -- node "$1" 2> >(session_noise)
  suite_exit $?
}
