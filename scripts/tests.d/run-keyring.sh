#!/usr/bin/env bash
# The run command's private session: its keyring is the project's own, so a user whose login
# keyring has another password meets no unlock prompt, and that keyring is left untouched.
set -uo pipefail
cd "$(dirname "$0")/../.."
suite=run-keyring
source tests/lib/suite.sh
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_RUNTIME_DIR="$home/run" HALVEX_KEYRING_ROOT="$home/project-keyrings"
unset DBUS_SESSION_BUS_ADDRESS XDG_DATA_HOME

# The user's own login keyring, with a password the run command does not know.
run_timed 30 dbus-run-session -- bash -c '
  printf users-own | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null
  printf mine | secret-tool store --label=probe probe user' 2>/dev/null
login="$home/.local/share/keyrings/login.keyring"
[[ -f $login ]] || suite_abort "no login keyring was made for the check"
before=$(sha256sum "$login")

for password in another halvex-dev; do
  out=$(HALVEX_KEYRING_PASSWORD=$password run_timed 30 bash scripts/private-session.sh bash -c '
    printf "stored %s" "$1" | secret-tool store --label=probe probe run && secret-tool lookup probe run
  ' _ "$password" 2>"$home/stderr")
  check "with the password \"$password\" a secret is stored and read back without a prompt" \
    test "$out" = "stored $password"
  check "the session bus's reports stay off standard error" \
    bash -c '! grep -q "dbus-daemon\[" "$0"' "$home/stderr"
done
check "the user's login keyring is untouched" test "$(sha256sum "$login")" = "$before"
suite_close
