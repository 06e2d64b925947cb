#!/usr/bin/env bash
# Runs a command in a throw-away desktop session and stops everything it started, by pid, however
# the command ends (an interrupting signal included). Options, all optional:
#   --display WxHxD   its own Xvfb on a display number Xvfb picks as free (DISPLAY is set)
#   --wm              openbox as window manager (needs --display)
#   --keyring PASS    a private D-Bus session with an unlocked gnome-keyring holding the secrets
# Usage: desktop-session.sh [options] -- command [args...]
set -uo pipefail
here=$(dirname "$(realpath "$0")")
screen="" wm=0 keyring=""
args=("$@")
while (($#)); do
  case $1 in
    --display) screen=$2; shift 2 ;;
    --wm) wm=1; shift ;;
    --keyring) keyring=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "desktop-session: unknown option $1" >&2; exit 2 ;;
  esac
done
(($#)) || { echo "desktop-session: no command" >&2; exit 2; }

pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do wait "${pids[i]}" 2>/dev/null; done
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Runs the command in the background and waits, so a signal is handled at once.
run_command() {
  "$@" &
  local child=$!
  pids+=("$child")
  wait "$child"
}

if [[ -n $screen && -z ${HALVEX_SESSION_DISPLAY_STARTED:-} ]]; then
  # Xvfb writes the display number it took to the pipe.
  exec 3< <(
    Xvfb -displayfd 1 -screen 0 "$screen" -nolisten tcp 2>/dev/null &
    echo "pid $!"
    wait
  )
  read -r _ xvfb_pid <&3
  pids+=("$xvfb_pid")
  number=""
  # A machine busy compiling may take a while to start it.
  read -r -t 60 number <&3
  if [[ -z $number ]]; then
    echo "desktop-session: Xvfb did not start" >&2
    exit 1
  fi
  export DISPLAY=":$number"
  export HALVEX_SESSION_DISPLAY_STARTED=1
fi

if [[ -n $keyring && -z ${HALVEX_SESSION_BUS_STARTED:-} ]]; then
  # Again, inside a private session bus of its own. The command keeps this script's standard output
  # and error (as 3 and 4 in there); the bus and the services it starts print to standard error,
  # less the bus's reports of starting services and the greeting the accessibility registry prints
  # on standard output.
  exec 3>&1 4>&2
  HALVEX_SESSION_BUS_STARTED=1 run_command dbus-run-session -- bash "$here/desktop-session.sh" \
    "${args[@]}" 2> >(grep --line-buffered -v -e '^dbus-daemon\[' \
    -e '^SpiRegistry daemon is running' >&4) 1>&2
  exit $?
fi

export NO_AT_BRIDGE=1
if ((wm)); then
  openbox >/dev/null 2>&1 &
  pids+=($!)
  # Managing the screen once it names itself on the root window.
  for _ in $(seq 600); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
fi
if [[ -n $keyring ]]; then
  # The keyring must be unlocked with a password, or it tries to prompt.
  printf '%s' "$keyring" |
    gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 600); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q true && break
    sleep 0.1
  done
fi
if [[ -n ${HALVEX_SESSION_BUS_STARTED:-} ]]; then
  run_command "$@" 1>&3 2>&4 3>&- 4>&-
else
  run_command "$@"
fi
