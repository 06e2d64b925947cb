#!/usr/bin/env bash
# The credential store against a real Secret Service: a private D-Bus session with a throw-away,
# unlocked keyring in a fresh home folder; then once more with no session bus at all.
set -uo pipefail
cd "$(dirname "$0")/../.."
bin=${HALVEX_HOST_BUILD_DIR:-host/build}/secrets_libsecret_test

passed=0
failed=0
# Adds one GoogleTest run's counts; a run that crashed or printed no summary counts as one failure.
count() { # exit code, output
  local rc=$1 out=$2 p f
  p=$(grep -oP '^\[  PASSED  \] \K[0-9]+' <<<"$out" | tail -1)
  f=$(grep -cP '^\[  FAILED  \] \S+ \([0-9]+ ms\)$' <<<"$out")
  p=${p:-0}
  f=${f:-0}
  if ((rc != 0 && f == 0)); then f=1; fi
  passed=$((passed + p))
  failed=$((failed + f))
}

if [[ ! -x "$bin" ]]; then
  echo "secrets: $bin is not built"
  echo "secrets: 0 passed, 1 failed"
  exit 1
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"

out=$(HOME="$home" XDG_RUNTIME_DIR="$home/run" timeout 180 dbus-run-session -- bash -c '
  set -e
  vars=$(echo -n throwaway | gnome-keyring-daemon --daemonize --unlock --components=secrets)
  while IFS= read -r line; do [[ -n "$line" ]] && export "$line"; done <<<"$vars"
  exec "$0" --gtest_brief=1' "$bin" 2>&1)
rc=$?
echo "$out"
count "$rc" "$out"

out=$(env -u DISPLAY HOME="$home" XDG_RUNTIME_DIR="$home/run" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" HALVEX_EXPECT_NO_SECRET_SERVICE=1 \
  timeout 60 "$bin" --gtest_brief=1 --gtest_filter='SecretStoreWithoutService.*' 2>&1)
rc=$?
echo "$out"
count "$rc" "$out"

echo "secrets: $passed passed, $failed failed"
((failed == 0 && passed > 0))
