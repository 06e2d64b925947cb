#!/usr/bin/env bash
# The README's commands on a fresh Debian 12 machine, played in copies of this tree by stand-ins on
# PATH: dpkg-query and dpkg know only the packages a case says are installed, apt-get and cmake
# record what they are asked (and fail where a case says so), and the machine's Node.js is Debian's
# 18.20.4 with Debian's npm, which runs under no other Node.js. No Debian package is installed for
# real; the Node.js that set-up brings, the npm packages and the front end are.
set -uo pipefail
cd "$(dirname "$0")/../.."
suite=fresh-machine
source tests/lib/suite.sh

work=$(mktemp -d /tmp/halvex-fresh.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/run-bin"
# The machine's own PATH, without the Node.js that set-up brought into this tree.
machine_path=${PATH//"$PWD/.cache/node/bin:"/}
real_node=$(PATH=$machine_path command -v node) || suite_abort "the machine has no node"
real_npm=$(PATH=$machine_path command -v npm) || suite_abort "the machine has no npm"

stand_in() { # folder, name; the script on standard input, after the paths it needs
  {
    echo '#!/bin/bash'
    printf 'work=%q real_node=%q real_npm=%q\n' "$work" "$real_node" "$real_npm"
    cat
  } >"$1/$2"
  chmod +x "$1/$2"
}

# A package is missing when work/missing lists it, or lists "*".
stand_in "$work/bin" dpkg-query <<'EOF'
format='${binary:Package}\t${Version}\n' rc=0
for arg; do
  case $arg in
    -f=* | --showformat=*) format=${arg#*=} ;;
    -*) ;;
    *)
      if grep -qxF -e "$arg" -e '*' "$work/missing"; then
        echo "dpkg-query: no packages found matching $arg" >&2
        rc=1
      else
        line=${format//'${Package}'/$arg}
        printf '%b' "${line//'${Status}'/install ok installed}"
      fi
      ;;
  esac
done
exit $rc
EOF
stand_in "$work/bin" dpkg <<'EOF'
case ${1:-} in
  -s | --status | -l | --list)
    echo "dpkg-query: package '${2:-}' is not installed" >&2
    exit 1
    ;;
esac
exec /usr/bin/dpkg "$@"
EOF
stand_in "$work/bin" apt-get <<'EOF'
echo "$*" >>"$work/apt.log"
if [[ " $* " == *" install "* && -e $work/apt-fails ]]; then
  echo "E: Unable to fetch some archives, maybe run apt-get update or try with --fix-missing?" >&2
  exit 100
fi
EOF
stand_in "$work/bin" node <<'EOF'
echo "$*" >>"$work/node.log"
case ${1:-} in -v | --version) echo v18.20.4 && exit 0 ;; esac
exec "$real_node" --require "$work/node-18.cjs" "$@"
EOF
echo 'Object.defineProperty(process, "version", { value: "v18.20.4" });
Object.defineProperty(process.versions, "node", { value: "18.20.4" });' >"$work/node-18.cjs"
# Debian's npm takes its modules from the folders of Debian's own Node.js.
stand_in "$work/bin" npm <<'EOF'
if [[ $(node --version) != v18.20.4 ]]; then
  echo "Error: Cannot find module 'semver/functions/satisfies'" >&2
  exit 1
fi
exec "$real_npm" "$@"
EOF
stand_in "$work/bin" cmake <<'EOF'
echo "$*" >>"$work/cmake.log"
if [[ -e $work/cmake-fails ]]; then
  echo "CMake Error: the stand-in fails" >&2
  exit 1
fi
while (($#)); do [[ $1 == -B ]] && mkdir -p "$2"; shift; done
exit 0
EOF
# For the run command: the demo media never ends, so the server never listens, and the wait for
# it is 25 tries, not 1500.
stand_in "$work/run-bin" ffmpeg <<<'exec sleep 600'
stand_in "$work/run-bin" seq <<<'exec /usr/bin/seq 25'

fresh_copy() { # folder: the tree as a fresh clone has it
  mkdir "$1"
  git ls-files -z -co --exclude-standard | tar --null -T - -cf - 2>/dev/null | tar -xf - -C "$1"
}
# Runs a command in a copy on the fresh machine; sets $out and $rc.
on_machine() { # copy, seconds, command...
  local copy=$1 seconds=$2
  shift 2
  out=$(cd "$copy" && run_timed "$seconds" env PATH="$work/bin:$machine_path" "$@" 2>&1)
  rc=$?
}
last_line() { grep . <<<"$out" | tail -n 1; }
# After a case's checks: what the command printed last, when one of them failed.
failed_before=0
show_failure() {
  if ((failed > failed_before)); then
    echo "  what it printed last (exit code $rc):"
    grep . <<<"$out" | tail -n 20 | sed 's/^/  | /'
  fi
  failed_before=$failed
}
# The packages that apt-get was asked to install, sorted.
asked_to_install() {
  grep -E '(^| )install( |$)' "$work/apt.log" | tr ' ' '\n' | grep -v -e '^-' -e '^install$' |
    sort | xargs
}

for log in apt node cmake; do : >"$work/$log.log"; done

# apt-get fails: the set-up stops there, names the step and shows what apt-get said.
echo '*' >"$work/missing"
touch "$work/apt-fails"
fresh_copy "$work/b"
on_machine "$work/b" 60 bash scripts/setup.sh run
check "apt-get failing stops the set-up" test "$rc" -ne 0
check "the set-up's last words name the step and the command" \
  grep -q '^\[setup\] installing the Debian packages failed: `apt-get .* install .*` exited' \
  <<<"$(last_line)"
check "apt-get's own output is shown" grep -qF "E: Unable to fetch some archives" <<<"$out"
show_failure

# Two packages missing and Debian's Node.js: apt-get installs exactly those two, and the set-up goes
# on with a Node.js of its own, which builds the front end.
printf '%s\n' xauth ffmpeg >"$work/missing"
rm -f "$work/apt-fails"
: >"$work/apt.log"
fresh_copy "$work/a"
on_machine "$work/a" 600 bash scripts/setup.sh run
check "with packages missing the set-up goes on to the end" test "$rc" -eq 0
check "apt-get is asked to install exactly the missing packages" \
  test "$(asked_to_install)" = "ffmpeg xauth"
check "the set-up built the host" grep -q -- '--build host/build' "$work/cmake.log"
check "the set-up brought Node.js 24" \
  grep -q '^v24\.' <<<"$("$work/a/.cache/node/bin/node" --version 2>&1)"
check "the front end was built" test -f "$work/a/dist/index.html"
check "the machine's Node.js built none of it" bash -c '! grep -E "vite|tsc" "$0"' "$work/node.log"
check "npm asks nothing of the user (engines, install scripts)" \
  bash -c '! grep -E "EBADENGINE|install-scripts" <<<"$0"' "$out"
show_failure

# The run command with a server that never listens stops and says so.
read -r port web_port < <(node -e 'const net = require("net");
  const [a, b] = [net.createServer(), net.createServer()];
  a.listen(0, "127.0.0.1", () => b.listen(0, "127.0.0.1", () => {
    console.log(a.address().port, b.address().port);
    a.close();
    b.close();
  }));')
listening() { { : <>"/dev/tcp/127.0.0.1/$1"; } 2>/dev/null; }
nothing_listens() { ! listening "$port" && ! listening "$web_port"; }
# Waits up to the seconds given for the run command's output to hold a line matching the pattern.
run_says() { # seconds, pattern
  local i
  for ((i = 0; i < $1 * 10; i++)); do
    grep -q -- "$2" "$work/run.out" && return 0
    sleep 0.1
  done
  return 1
}

# The first run of the command on another port, while another run, still alive, makes the demo
# media it needs: it is built to talk to its own server, and says that it waits for the other.
sleep 600 &
maker=$!
echo "$maker" >"$work/shared.lock"
(cd "$work/a" && exec timeout -k 10 330 env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
  PATH="$work/bin:$machine_path" HALVEX_DEV_PORT="$port" HALVEX_WEB_PORT="$web_port" \
  HALVEX_DEV_DATA_DIR="$work/shared" bash scripts/run.sh >"$work/run.out" 2>&1) &
run=$!
check "a first run says that it waits for the run making the demo media" \
  run_says 300 "^\[server\] waiting for process $maker, which is making the demo media"
kill -TERM "$run" 2>/dev/null
wait "$run"
rc=$?
kill "$maker"
out=$(<"$work/run.out")
check "the front end is built to talk to the server on that port" \
  grep -qxF "API_BASE_URL=http://localhost:$port" "$work/a/.cache/dist.built"
check "and the host too" grep -qF -- "-DAPI_BASE_URL=http://localhost:$port" "$work/cmake.log"
check "and the run says so" \
  grep -qF "[run] the program is built to talk to the development library server at" <<<"$out"
check "nothing is left listening after the wait" nothing_listens
show_failure

on_machine "$work/a" 120 env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
  PATH="$work/run-bin:$work/bin:$machine_path" HALVEX_DEV_PORT="$port" HALVEX_WEB_PORT="$web_port" \
  HALVEX_DEV_DATA_DIR="$work/media" bash scripts/run.sh
check "the run command stops when the server never listens" test "$rc" -ne 0
check "it says that the server did not start" \
  grep -q "the development library server did not start" <<<"$out"
show_failure

# The run command around a program that ends: in the copy, a stand-in program (it ends at once
# with code 7, or runs on under STANDIN_RUNS) and a stand-in server that only listens (under
# STANDIN_KEEPS_ON it outlives the first signal; under STANDIN_SERVER_STOPS it stops at once). A
# display and a session bus are named, so the stand-in runs bare; the demo media is ready, so the
# program starts first.
printf '%s\n' '#!/bin/bash' '[[ -n ${STANDIN_RUNS:-} ]] && exec sleep 600' 'exit 7' \
  >"$work/a/host/build/halvex-presenter"
chmod +x "$work/a/host/build/halvex-presenter"
printf '%s\n' 'import { existsSync } from "node:fs";' 'import { createServer } from "node:net";' \
  'if (process.env.STANDIN_SERVER_STOPS) process.exit(3);' \
  'const dies = process.env.STANDIN_SERVER_DIES;' \
  'if (dies) setInterval(() => existsSync(dies) && process.exit(4), 100);' \
  'if (process.env.STANDIN_KEEPS_ON) process.on("SIGTERM", () => {});' \
  'createServer().listen(Number(process.env.HALVEX_DEV_PORT), "127.0.0.1");' \
  >"$work/a/dev-server/src/main.ts"
mkdir "$work/ready-media"
echo '{ "linkOrigin": "http://localhost:3000" }' >"$work/ready-media/media.json"
# What a failed case left listening is stopped with its process group.
stop_leftovers() {
  local p pid
  for p in "$port" "$web_port"; do
    for pid in $(ss -Hltnp "sport = :$p" | grep -oP 'pid=\K[0-9]+' | sort -u); do
      kill -KILL -- "-$(ps -o pgid= -p "$pid" | tr -d ' ')" 2>/dev/null
    done
  done
}
# Starts the run command in the background, its output in $work/run.out; sets $run, which passes
# signals on to it.
start_run() { # environment settings...
  (cd "$work/a" && exec timeout -k 10 240 env PATH="$work/bin:$machine_path" DISPLAY=stand-in:0 \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent HALVEX_DEV_PORT="$port" \
    HALVEX_WEB_PORT="$web_port" HALVEX_DEV_DATA_DIR="$work/ready-media" "$@" \
    bash scripts/run.sh >"$work/run.out" 2>&1) &
  run=$!
}
finish_run() { # sets $out and $rc
  wait "$run"
  rc=$?
  out=$(<"$work/run.out")
}

# A program that ends at once, with a server that outlives the first signal.
start_run STANDIN_KEEPS_ON=1
finish_run
check "the run command ends by itself with the exit code of a program that ended at once" \
  test "$rc" -eq 7
check "and leaves nothing listening" nothing_listens
show_failure
stop_leftovers

# A signal while the browser build starts, with a server that takes its time: a second signal
# ends the run at once.
start_run STANDIN_RUNS=1 STANDIN_KEEPS_ON=1
# The server listens once it keeps on past a signal; a busy machine may take a while to get there.
for _ in {1..1200}; do
  grep -q "the browser build is at" "$work/run.out" && listening "$port" && break
  sleep 0.1
done
kill -TERM "$run"
sleep 1
kill -INT "$run"
finish_run
check "a signal while the browser build starts, then a second one, end the run command" \
  test "$rc" -eq 130
check "and leave nothing listening" nothing_listens
show_failure
stop_leftovers

start_run STANDIN_RUNS=1 STANDIN_SERVER_STOPS=1
finish_run
check "a server that stops ends the run command" test "$rc" -eq 1
check "which says so and names the server's log" grep -qE \
  '^\[run\] the development library server stopped \(npm start -w dev-server; log: /tmp/\S+\):$' \
  <<<"$out"
check "nothing is left listening after it" nothing_listens
show_failure
stop_leftovers

# A server that stops while the program runs: the run command says so, names the server's log, and
# the program goes on.
start_run STANDIN_RUNS=1 STANDIN_SERVER_DIES="$work/stop-server"
run_says 60 "the browser build is at"
touch "$work/stop-server"
check "a server that stops while the program runs is told, with its log" run_says 60 \
  '^\[run\] the development library server stopped while the program runs (npm start -w dev-server; log: /tmp/\S*)'
check "and the program goes on" kill -0 "$run"
kill -TERM "$run"
finish_run
check "until the run command is stopped" test "$rc" -eq 143
check "which leaves nothing listening" nothing_listens
show_failure
stop_leftovers

# A command inside a step's own code that fails (here a quiet step's temporary file) still says
# where the set-up stopped.
on_machine "$work/a" 60 env TMPDIR="$work/no-such-folder" bash scripts/setup.sh run
check "a failure inside a step stops the set-up with a sentence that names it" \
  grep -q '^\[setup\] stopped: `.*mktemp.*` failed with exit code [1-9]' <<<"$(last_line)"
show_failure

# A quiet step that fails (the host's configure) shows its output and names itself.
touch "$work/cmake-fails"
on_machine "$work/a" 60 bash scripts/setup.sh run
check "cmake failing stops the set-up with cmake's output" \
  grep -qF "CMake Error: the stand-in fails" <<<"$out"
check "and names the step and the command" \
  grep -q '^\[setup\] configuring the host failed: `cmake -S host -B host/build .*` exited with' \
  <<<"$(last_line)"
show_failure
suite_close
