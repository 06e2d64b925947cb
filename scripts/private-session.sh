#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked keyring of the project's own:
# the keyring lives under .cache/run-keyring (HALVEX_KEYRING_ROOT), one folder per password (HALVEX_KEYRING_PASSWORD,
# default halvex-dev), and its daemon gets a runtime folder of its own. So it never opens, or asks
# to unlock, the user's login keyring, never meets a keyring daemon already running for the user,
# and a run with another password finds a keyring it can unlock. What the session bus reports about
# the services it starts is left out of standard error.
# Usage: private-session.sh command [args...]
set -euo pipefail
root=$(realpath "$(dirname "$0")/..")
password=${HALVEX_KEYRING_PASSWORD:-halvex-dev}
keyrings=${HALVEX_KEYRING_ROOT:-$root/.cache/run-keyring}
keyring="$keyrings/$(printf '%s' "$password" | sha256sum | cut -c1-16)"
mkdir -p "$keyring/data" "$keyring/runtime"
chmod -R go-rwx "$keyrings"
export HALVEX_KEYRING_PASSWORD=$password HALVEX_KEYRING_DIR=$keyring NO_AT_BRIDGE=1
exec dbus-run-session -- bash -c '
  printf "%s" "$HALVEX_KEYRING_PASSWORD" |
    XDG_DATA_HOME="$HALVEX_KEYRING_DIR/data" XDG_RUNTIME_DIR="$HALVEX_KEYRING_DIR/runtime" \
      gnome-keyring-daemon --daemonize --unlock --components=secrets \
      >/dev/null 2>"$HALVEX_KEYRING_DIR/daemon.log"
  unset HALVEX_KEYRING_PASSWORD
  exec "$@"' private-session "$@" \
  2> >(grep --line-buffered -v -e '^dbus-daemon\[' -e SpiRegistry >&2)
