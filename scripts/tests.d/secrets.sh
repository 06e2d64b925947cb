#!/usr/bin/env bash
# The credential store against a real Secret Service: a private D-Bus session with a throw-away,
# unlocked keyring in a fresh home folder; then once more with no session bus at all.
set -uo pipefail
cd "$(dirname "$0")/../.."
suite=secrets
source tests/lib/suite.sh
bin=${HALVEX_HOST_BUILD_DIR:-host/build}/secrets_libsecret_test
[[ -x "$bin" ]] || suite_abort "$bin is not built"

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"

out=$(HOME="$home" XDG_RUNTIME_DIR="$home/run" run_timed 600 \
  bash tests/lib/desktop-session.sh --keyring throwaway -- "$bin" --gtest_brief=1 2>&1)
rc=$?
echo "$out"
gtest_tally "$rc" "$out"

out=$(run_timed 180 env -u DISPLAY HOME="$home" XDG_RUNTIME_DIR="$home/run" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" HALVEX_EXPECT_NO_SECRET_SERVICE=1 \
  "$bin" --gtest_brief=1 --gtest_filter='SecretStoreWithoutService.*' 2>&1)
rc=$?
echo "$out"
gtest_tally "$rc" "$out"
suite_close
