#!/usr/bin/env bash
# Sets up what running needs (building only what changed), runs the desktop program against the
# development library server, started in the background, and serves the browser build of the front
# end (HALVEX_WEB_PORT, default 4173). The program starts first, beside the server: it shows the
# sign-in screen before it asks the server anything, and the server answers a few seconds later.
# Only when the server must first make its demo media (the first run) does the program wait for it.
# Headless machines get Xvfb; without a D-Bus session the program runs inside a private one with an
# unlocked keyring of the project's own under .cache/run-keyring (password from
# HALVEX_KEYRING_PASSWORD). Arguments go to the program. When the program ends, or at Ctrl+C, the
# server and the browser build stop too and the script ends with the program's exit code (130 for
# Ctrl+C); a second Ctrl+C stops them at once. A server that stops while the program runs is told.
# On a port other than 3000 (HALVEX_DEV_PORT) the builds talk to it, unless API_BASE_URL is set.
set -euo pipefail
cd "$(dirname "$0")/.."

port=${HALVEX_DEV_PORT:-3000}
# The program and the browser build talk to the server started here, on whatever port it takes,
# unless the caller named a server, the default one too (an empty API_BASE_URL).
server_address() {
  [[ $port != 3000 ]] || return 0
  if [[ -z ${API_BASE_URL+set} ]]; then
    export API_BASE_URL="http://localhost:$port"
    echo "[run] the program is built to talk to the development library server at $API_BASE_URL"
  elif [[ -z $API_BASE_URL ]]; then
    echo "[run] note: API_BASE_URL is set empty, so the program talks to http://localhost:3000," \
      "not to the server started on port $port" >&2
  fi
}
server_address

bash scripts/setup.sh run
source scripts/node-env.sh

# True when something listens on the port (a bash connection, no program started).
listening() { { : <>"/dev/tcp/127.0.0.1/$1"; } 2>/dev/null; }

# Another server on the port would answer the readiness check below while ours fails to bind.
if listening "$port"; then
  echo "[run] port $port is already in use: stop what listens there, or pick another port with HALVEX_DEV_PORT" >&2
  exit 1
fi

# Demo media made for another link origin lives in a folder of its own, so going back and forth
# between origins makes each set once.
if [[ -n "${HALVEX_DEV_LINK_ORIGIN:-}" && -z "${HALVEX_DEV_DATA_DIR:-}" ]]; then
  HALVEX_DEV_DATA_DIR="$PWD/.cache/demo-media/$(printf '%s' "$HALVEX_DEV_LINK_ORIGIN" | sha256sum | cut -c1-16)"
  export HALVEX_DEV_DATA_DIR
fi
media_ready=0
media_index=${HALVEX_DEV_DATA_DIR:-dev-server/generated}/media.json
if [[ -f $media_index ]]; then
  while IFS= read -r line; do
    [[ $line == *"\"linkOrigin\": \"${HALVEX_DEV_LINK_ORIGIN:-http://localhost:3000}\""* ]] && media_ready=1
  done <"$media_index"
fi

server="" web="" app=""
signal_all() { # signal
  local pid
  for pid in $app $server $web; do kill "-$1" -- "-$pid" 2>/dev/null || true; done
}
any_running() {
  local pid
  for pid in $app $server $web; do kill -0 -- "-$pid" 2>/dev/null && return 0; done
  return 1
}
# Waits until no process of any group lives; fails when one still does after the time given.
all_gone() { # tenths of a second
  local i
  for ((i = 0; i < $1; i++)); do
    any_running || return 0
    sleep 0.1
  done
  ! any_running
}
# Every group is told to stop, given ten seconds, then killed; a second signal kills them at once.
# A process that is still starting may take the first signal and go on, so the wait has a bound.
# What was killed is waited for too, so that nothing listens any more when this script ends.
stop_all() {
  trap 'signal_all KILL; all_gone 20 || true; exit 130' INT
  trap 'signal_all KILL; all_gone 20 || true; exit 143' TERM HUP
  signal_all TERM
  all_gone 100 && return 0
  signal_all KILL
  all_gone 20 || true
}
trap stop_all EXIT
# A signal must still run the EXIT trap, or the servers and the program would outlive this script.
trap 'exit 130' INT
trap 'exit 143' TERM HUP

start_program() {
  local cmd=("$PWD/host/build/halvex-presenter" "$@")
  if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
    echo "[run] no D-Bus session: running inside a private one with a keyring of the project's own"
    cmd=(bash "$PWD/scripts/private-session.sh" "${cmd[@]}")
  fi
  if [[ -z "${DISPLAY:-}" ]]; then
    echo "[run] DISPLAY is not set: running under Xvfb (nothing will be visible)"
    cmd=(xvfb-run -a -s "-screen 0 1920x1080x24" "${cmd[@]}")
  fi
  # In the background so that a signal to this script is handled at once, not after the program
  # ends. Its own process group, so that Xvfb and the D-Bus session stop with it.
  setsid "${cmd[@]}" &
  app=$!
}

# Shows what the server said since the last call, but for its list of the files it made and what
# it says once it listens (the server is up by then): while the first run waits for it, that it
# waits for another run making the same media, say.
relayed=0
relay_server() {
  local total
  total=$(wc -l <"$log")
  ((total > relayed)) || return 0
  sed -n "$((relayed + 1)),${total}p" "$log" | sed '/^Halvex development library server on /Q' |
    { grep -v '^ ' || true; } | sed 's/^/[server] /'
  relayed=$total
}

# Waits until the server listens; fails, with its last words, if it stopped first or has not
# listened after five minutes (its first start makes the demo media: seconds on a small machine).
server_up() {
  for _ in $(seq 1500); do
    ((media_ready)) || relay_server
    if ! kill -0 "$server" 2>/dev/null; then
      echo "[run] the development library server stopped (npm start -w dev-server; log: $log):" >&2
      tail -n 20 "$log" >&2
      return 1
    fi
    listening "$port" && return 0
    sleep 0.2
  done
  echo "[run] the development library server did not start: nothing listened on port $port" \
    "within five minutes (npm start -w dev-server; log: $log)" >&2
  tail -n 20 "$log" >&2
  return 1
}

# Beside the program the server starts at the lowest priority, so that its start-up does not slow
# the program's, and gets the usual one back once it listens.
background=()
if ((media_ready)); then
  start_program "$@"
  background=(nice -n 19 ionice -c 3)
fi
log=$(mktemp /tmp/halvex-dev-server.XXXXXX.log)
# Its own process group, so stopping it stops npm, tsx and node together.
setsid "${background[@]}" npm start --silent -w dev-server >"$log" 2>&1 &
server=$!
echo "[run] starting the development library server on port $port (log: $log)"
if ((!media_ready)); then
  echo "[run] the server makes its demo media first (once)"
  server_up || exit 1
  start_program "$@"
else
  server_up || exit 1
  { renice -n 0 -g "$server" && ionice -c 2 -n 4 -P "$server"; } >/dev/null 2>&1 || true
fi

# The same front end in a browser tab, with the browser platform in place of the host.
web_port=${HALVEX_WEB_PORT:-4173}
if listening "$web_port"; then
  echo "[run] port $web_port is taken: the browser build is not served (set HALVEX_WEB_PORT)" >&2
else
  # Vite itself leads the group, with no npm in between that could outlive a signal.
  setsid node_modules/.bin/vite preview --host 127.0.0.1 --port "$web_port" --strictPort \
    >"$log.web" 2>&1 &
  web=$!
  echo "[run] the browser build is at http://127.0.0.1:$web_port/"
fi

# Waits for the program to end. A server that stops first is told, with its last words; the program
# goes on without it (offline, or until it is signed in again).
wait_program() {
  local ended=""
  set +e
  wait -n -p ended "$app" "$server"
  code=$?
  if [[ $ended == "$server" ]]; then
    echo "[run] the development library server stopped while the program runs (npm start -w" \
      "dev-server; log: $log); the program goes on without it:" >&2
    tail -n 20 "$log" >&2
    wait "$app"
    code=$?
  fi
  set -e
}
wait_program
app=""
exit $code
