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

# The accessibility registry, started when something asks for it (the program's web views do),
# greets on standard output: neither output carries it.
out=$(run_timed 30 bash scripts/private-session.sh bash -c '
  address=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress | sed -E "s/^\(.(.*).,\)$/\1/")
  dbus-send --bus="$address" --dest=org.a11y.atspi.Registry --print-reply \
    /org/a11y/atspi/accessible/root org.freedesktop.DBus.Peer.Ping >/dev/null && echo asked
' 2>"$home/stderr")
check "the accessibility registry answers, and its greeting is on neither output" \
  bash -c '[[ $1 == asked ]] && ! grep -q SpiRegistry "$0"' "$home/stderr" "$out"

# Nothing the session starts leaves the caller's process group or outlives it, whether the group
# is stopped as the session starts (as by a Ctrl+C) or once the keyring answers. Its processes
# are told by a mark in their environment.
marked() { grep -lsxzF "HALVEX_RUN_MARK=$1" /proc/[0-9]*/environ | cut -d/ -f3; }
# Waits up to 20 s for no marked process to be left; stops what is left.
none_left() { # mark
  local pid
  for _ in $(seq 200); do
    [[ -z $(marked "$1") ]] && return 0
    sleep 0.1
  done
  for pid in $(marked "$1"); do kill -KILL "$pid" 2>/dev/null; done
  return 1
}
in_group() { # mark, group
  local pid
  for pid in $(marked "$1"); do
    [[ $(ps -o pgid= -p "$pid" | tr -d ' ') == "$2" ]] || return 1
  done
}
outlived=0
for delay in 0.1 0.2 0.3 0.5 ready; do
  mark="$$-$delay"
  rm -f "$home/ready"
  HALVEX_RUN_MARK=$mark setsid bash scripts/private-session.sh bash -c '
    printf s | secret-tool store --label=probe probe group && touch "$0"
    exec sleep 600' "$home/ready" 2>/dev/null &
  group=$!
  if [[ $delay == ready ]]; then
    for _ in $(seq 300); do
      [[ -e $home/ready ]] && break
      sleep 0.1
    done
    check "the session's keyring answers" test -e "$home/ready"
    check "everything the session started is in the caller's process group" in_group "$mark" "$group"
  else
    sleep "$delay"
  fi
  kill -TERM -- "-$group" 2>/dev/null
  # The session itself carries the mark too: nothing is waited for without a bound.
  none_left "$mark" || outlived=$((outlived + 1))
  wait "$group"
done
check "nothing the session started outlives it (stopped 0.1 to 0.5 s in, and once running)" \
  test "$outlived" -eq 0
suite_close
