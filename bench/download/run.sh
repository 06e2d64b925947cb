#!/usr/bin/env bash
# Compares download_artifact with `curl -o` followed by `openssl dgst -sha256` (and, as a looser
# reference, `sha256sum`) on the same loopback server: wall time and peak memory, for a 256 MiB
# and a 1 GiB file (memory must not grow with size). The target is a time ratio of at most 1.05
# against curl + openssl at 1 GiB; download_artifact also syncs the file before it is recorded.
# Usage: bench/download/run.sh [rounds]   (default 3 rounds per size; medians are reported)
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/host/build-download-bench}"
ROUNDS="${1:-3}"
WORK="$(mktemp -d /var/tmp/halvex-download-bench.XXXXXX)"
SERVER_PID=""
cleanup() {
  if [[ -n "$SERVER_PID" ]]; then kill "$SERVER_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# An optimised build of its own; warnings are the test build's business.
if ! { cmake -S "$ROOT/host" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DHALVEX_WERROR=OFF &&
  cmake --build "$BUILD" --target download_bench -j8; } >"$WORK/build.log" 2>&1; then
  cat "$WORK/build.log" >&2
  exit 1
fi
DRIVER="$BUILD/download_bench"

# wall seconds and peak KiB of one command, from /usr/bin/time -v
measure() {
  local log="$WORK/time.log"
  /usr/bin/time -v "$@" >/dev/null 2>"$log"
  local wall peak
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log" |
    awk -F: '{ if (NF == 3) print $1*3600 + $2*60 + $3; else print $1*60 + $2 }')
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
  echo "$wall $peak"
}

median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

for MIB in 256 1024; do
  FILE="$WORK/source-$MIB.bin"
  head -c "$((MIB * 1024 * 1024))" /dev/urandom >"$FILE"
  SUM=$(sha256sum "$FILE" | cut -d' ' -f1)
  SIZE=$(stat -c %s "$FILE")

  coproc SERVER { exec "$DRIVER" serve "$FILE"; }
  SERVER_PID=$SERVER_PID
  read -r PORT <&"${SERVER[0]}"
  URL="http://127.0.0.1:$PORT/artifact"

  : >"$WORK/curl.txt"
  : >"$WORK/host.txt"
  for ((round = 1; round <= ROUNDS; round++)); do
    rm -f "$WORK/curl-out.bin"
    read -r cw cp < <(measure curl -sS -o "$WORK/curl-out.bin" "$URL")
    # Debian's sha256sum has no SHA extensions, OpenSSL's digest does: openssl is the reference.
    read -r ow op < <(measure openssl dgst -sha256 "$WORK/curl-out.bin")
    read -r sw _ < <(measure sha256sum "$WORK/curl-out.bin")
    [[ "$(sha256sum "$WORK/curl-out.bin" | cut -d' ' -f1)" == "$SUM" ]]
    echo "$(echo "$cw + $ow" | bc -l) $((cp > op ? cp : op)) $cw $ow $sw" >>"$WORK/curl.txt"
    rm -f "$WORK/curl-out.bin"

    rm -rf "$WORK/store"
    read -r hw hp < <(measure "$DRIVER" download "$URL" "$SUM" "$SIZE" "$WORK/store")
    echo "$hw $hp" >>"$WORK/host.txt"
    rm -rf "$WORK/store"
  done

  CURL_WALL=$(cut -d' ' -f1 "$WORK/curl.txt" | median)
  CURL_PEAK=$(cut -d' ' -f2 "$WORK/curl.txt" | median)
  CURL_ONLY=$(cut -d' ' -f3 "$WORK/curl.txt" | median)
  OPENSSL_ONLY=$(cut -d' ' -f4 "$WORK/curl.txt" | median)
  SHA_ONLY=$(cut -d' ' -f5 "$WORK/curl.txt" | median)
  HOST_WALL=$(cut -d' ' -f1 "$WORK/host.txt" | median)
  HOST_PEAK=$(cut -d' ' -f2 "$WORK/host.txt" | median)
  printf '%5d MiB  curl -o + openssl dgst -sha256 %6.2f s (%.2f + %.2f), peak %6d KiB | download_artifact %6.2f s, peak %6d KiB | time ratio %.2f\n' \
    "$MIB" "$CURL_WALL" "$CURL_ONLY" "$OPENSSL_ONLY" "$CURL_PEAK" "$HOST_WALL" "$HOST_PEAK" \
    "$(echo "$HOST_WALL / $CURL_WALL" | bc -l)"
  printf '          (looser: curl -o + sha256sum %.2f s, time ratio %.2f)\n' \
    "$(echo "$CURL_ONLY + $SHA_ONLY" | bc -l)" "$(echo "$HOST_WALL / ($CURL_ONLY + $SHA_ONLY)" | bc -l)"

  exec {SERVER[1]}>&-
  wait "$SERVER_PID" 2>/dev/null || true
  SERVER_PID=""
  rm -f "$FILE"
done
