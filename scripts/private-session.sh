#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked keyring of the project's own:
# the keyring lives under .cache/run-keyring (HALVEX_KEYRING_ROOT), one folder per password (HALVEX_KEYRING_PASSWORD,
# default halvex-dev), and its daemon gets a runtime folder of its own. So it never opens, or asks
# to unlock, the user's login keyring, never meets a keyring daemon already running for the user,
# and a run with another password finds a keyring it can unlock.
# Everything the session starts stays in the caller's process group, the keyring daemon included
# (in the foreground: a daemon of its own would leave the group), so stopping the group stops it all.
# The command keeps the caller's standard output and error. The session bus and the services it
# starts print to standard error, less the bus's reports of starting services and the greeting
# the accessibility registry prints on standard output.
# Usage: private-session.sh command [args...]
set -euo pipefail
root=$(realpath "$(dirname "$0")/..")
password=${HALVEX_KEYRING_PASSWORD:-halvex-dev}
keyrings=${HALVEX_KEYRING_ROOT:-$root/.cache/run-keyring}
keyring="$keyrings/$(printf '%s' "$password" | sha256sum | cut -c1-16)"
mkdir -p "$keyring/data" "$keyring/runtime"
chmod -R go-rwx "$keyrings"
export HALVEX_KEYRING_PASSWORD=$password HALVEX_KEYRING_DIR=$keyring NO_AT_BRIDGE=1
exec 3>&1 4>&2
exec dbus-run-session -- bash -c '
  printf "%s" "$HALVEX_KEYRING_PASSWORD" |
    XDG_DATA_HOME="$HALVEX_KEYRING_DIR/data" XDG_RUNTIME_DIR="$HALVEX_KEYRING_DIR/runtime" \
      gnome-keyring-daemon --foreground --unlock --components=secrets \
      >/dev/null 2>"$HALVEX_KEYRING_DIR/daemon.log" &
  daemon=$!
  unset HALVEX_KEYRING_PASSWORD
  trap "kill \$daemon 2>/dev/null; wait \$daemon 2>/dev/null" EXIT
  trap "exit 130" INT
  trap "exit 143" TERM
  # Ready once it owns its name on the bus.
  for _ in $(seq 300); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q true && break
    kill -0 $daemon 2>/dev/null || break
    sleep 0.1
  done
  "$@" 1>&3 2>&4 3>&- 4>&-' private-session "$@" \
  2> >(grep --line-buffered -v -e '^dbus-daemon\[' -e '^SpiRegistry daemon is running' >&4) 1>&2
