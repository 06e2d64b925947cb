#!/usr/bin/env bash
# Installs what the program and its tests need on Debian 12 (as root), then builds everything.
# Safe to run again: each step does nothing when its work is already done.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake pkg-config clang-format googletest libgtest-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libkeybinder-3.0-dev libsecret-1-dev
  libcurl4-openssl-dev libsqlite3-dev libssl-dev nlohmann-json3-dev ca-certificates
  nodejs npm
  xvfb xauth x11-utils xdotool openbox wmctrl dbus dbus-x11 gnome-keyring libsecret-tools webkit2gtk-driver
  gstreamer1.0-plugins-good chromium ffmpeg curl
  clang libclang-rt-14-dev
  # H.264 and AAC for the library server's playback proxies: the desktop program plays them
  gstreamer1.0-libav gstreamer1.0-plugins-bad
)

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || missing+=("$pkg")
done
# The machine may already carry a newer Node.js than Debian's; keep it.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for pkg in "${missing[@]}"; do [[ "$pkg" == nodejs || "$pkg" == npm ]] || filtered+=("$pkg"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi
if ((${#missing[@]})); then
  echo "[setup] installing Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

node_major=$(node -p 'process.versions.node.split(".").map(Number).slice(0,2).join(".")')
if ! node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=19)?0:1)'; then
  echo "[setup] Node.js 20.19 or newer is needed (found $node_major)" >&2
  exit 1
fi

# npm ci only when the lockfile changed since the last install.
stamp=node_modules/.halvex-lock-stamp
lock_sum=$(sha256sum package-lock.json | cut -d' ' -f1)
if [[ ! -f "$stamp" || "$(cat "$stamp")" != "$lock_sum" ]]; then
  echo "[setup] npm ci"
  npm ci --no-audit --no-fund
  echo "$lock_sum" >"$stamp"
fi

echo "[setup] building the front end"
npm run --silent build >/dev/null

echo "[setup] building the host"
cmake -S host -B host/build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHALVEX_WERROR="${HALVEX_WERROR:-OFF}" -DAPI_BASE_URL="${API_BASE_URL:-}" >/dev/null
cmake --build host/build -j"$(nproc)" >/dev/null
