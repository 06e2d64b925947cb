#!/usr/bin/env bash
# Inside a private D-Bus session and Xvfb: a window manager and an unlocked keyring, then the suite.
set -uo pipefail
cd "$(dirname "$0")"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; }
trap cleanup EXIT
export NO_AT_BRIDGE=1
export HOME="$HALVEX_E2E_WORK/home"
mkdir -p "$HOME"
openbox >/dev/null 2>&1 &
pids+=($!)
printf 'e2e-tests' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true && break
  sleep 0.1
done
sleep 0.5
node desktop.mjs
