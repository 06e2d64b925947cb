#!/usr/bin/env bash
# Sets up, starts the development library server in the background and serves the browser build of
# the front end (HALVEX_WEB_PORT, default 4173), then runs the desktop program against the server. Headless machines get Xvfb; without a D-Bus session the program runs inside a private
# one with an unlocked keyring of the project's own under .cache/run-keyring (password from
# HALVEX_KEYRING_PASSWORD). Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

port=${HALVEX_DEV_PORT:-3000}
if [[ -z "${API_BASE_URL:-}" && "$port" != 3000 ]]; then
  echo "[run] note: this build talks to http://localhost:3000; HALVEX_DEV_PORT=$port needs a build with API_BASE_URL" >&2
fi

# Another server on the port would answer the readiness check below while ours fails to bind.
if curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/"; then
  echo "[run] port $port is already in use: stop what listens there, or pick another port with HALVEX_DEV_PORT and API_BASE_URL" >&2
  exit 1
fi

log=$(mktemp /tmp/halvex-dev-server.XXXXXX.log)
# Its own process group, so stopping it stops npm, tsx and node together.
setsid npm start --silent -w dev-server >"$log" 2>&1 &
server=$!
web=""
stop_servers() {
  for pid in $server $web; do
    kill -TERM -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap stop_servers EXIT
# A signal must still run the EXIT trap, or the servers would outlive this script.
trap 'exit 130' INT
trap 'exit 143' TERM HUP

echo "[run] starting the development library server on port $port (log: $log)"
for _ in $(seq 600); do
  if ! kill -0 "$server" 2>/dev/null; then
    echo "[run] the development library server stopped:" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
  curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/" && break
  sleep 0.5
done

# The same front end in a browser tab, with the browser platform in place of the host.
web_port=${HALVEX_WEB_PORT:-4173}
if curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$web_port/"; then
  echo "[run] port $web_port is taken: the browser build is not served (set HALVEX_WEB_PORT)" >&2
else
  setsid npx --no-install vite preview --host 127.0.0.1 --port "$web_port" --strictPort \
    >"$log.web" 2>&1 &
  web=$!
  echo "[run] the browser build is at http://127.0.0.1:$web_port/"
fi

cmd=("$PWD/host/build/halvex-presenter" "$@")
if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
  echo "[run] no D-Bus session: running inside a private one with a keyring of the project's own"
  cmd=(bash "$PWD/scripts/private-session.sh" "${cmd[@]}")
fi
if [[ -z "${DISPLAY:-}" ]]; then
  echo "[run] DISPLAY is not set: running under Xvfb (nothing will be visible)"
  cmd=(xvfb-run -a -s "-screen 0 1920x1080x24" "${cmd[@]}")
fi

# In the background so that a signal to this script is handled at once, not after the program ends.
# Its own process group, so that Xvfb and the D-Bus session stop with it.
setsid "${cmd[@]}" &
app=$!
trap 'kill -TERM -- "-$app" 2>/dev/null; exit 130' INT
trap 'kill -TERM -- "-$app" 2>/dev/null; exit 143' TERM HUP
set +e
wait "$app"
code=$?
set -e
exit $code
