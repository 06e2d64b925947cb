#!/usr/bin/env bash
# Runs inside a private D-Bus session and Xvfb: starts a window manager and an unlocked keyring,
# then the desktop tests. Everything started here is stopped by its pid on the way out.
set -uo pipefail
cd "$(dirname "$0")"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; }
trap cleanup EXIT

export NO_AT_BRIDGE=1
export HOME="$HALVEX_DESKTOP_WORK/home"
mkdir -p "$HOME"
openbox >/dev/null 2>&1 &
pids+=($!)
# The keyring must be unlocked with a password, or it tries to prompt.
printf 'desktop-tests' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true && break
  sleep 0.1
done
sleep 0.5
node desktop.mjs
