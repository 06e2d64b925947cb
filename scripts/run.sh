#!/usr/bin/env bash
# Sets up, starts the development library server in the background, then runs the desktop program
# against it. Headless machines get Xvfb; without a D-Bus session the program runs inside a private
# one with an unlocked keyring (password from HALVEX_KEYRING_PASSWORD). Arguments go to the program.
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
stop_server() {
  kill -TERM -- "-$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
}
trap stop_server EXIT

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

cmd=("$PWD/host/build/halvex-presenter" "$@")
if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
  echo "[run] no D-Bus session: running inside a private one with an unlocked keyring"
  cmd=(dbus-run-session -- bash -c '
    printf "%s" "${HALVEX_KEYRING_PASSWORD:-halvex-dev}" |
      gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null
    exec "$@"' run-presenter "${cmd[@]}")
fi
if [[ -z "${DISPLAY:-}" ]]; then
  echo "[run] DISPLAY is not set: running under Xvfb (nothing will be visible)"
  cmd=(xvfb-run -a -s "-screen 0 1920x1080x24" "${cmd[@]}")
fi

set +e
"${cmd[@]}"
code=$?
set -e
exit $code
