#!/usr/bin/env bash
# One side-by-side series inside the benchmark's desktop session (see startup.sh).
set -euo pipefail
tmp=$HALVEX_BENCH_TMP
port=$(node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
node -e '
  const http = require("node:http"), fs = require("node:fs"), path = require("node:path");
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css",
    ".svg": "image/svg+xml", ".woff2": "font/woff2", ".mjs": "text/javascript" };
  http.createServer((req, res) => {
    const file = path.join("dist", decodeURIComponent(new URL(req.url, "http://x").pathname));
    fs.readFile(file.endsWith("/") ? file + "index.html" : file, (err, body) => {
      if (err) return res.writeHead(404).end();
      res.writeHead(200, { "content-type": types[path.extname(file)] || "application/octet-stream" });
      res.end(body);
    });
  }).listen(Number(process.argv[1]), "127.0.0.1");' "$port" &
server=$!
trap 'kill $server 2>/dev/null' EXIT
sleep 0.5

# Runs one program and prints "<on-screen ms> <steps>" and the frames to $tmp/<name>.<round>
# (and, when asked, each picture to $HALVEX_BENCH_FRAMES/<name>.<round>/).
measure() { # name, command...
  local name=$1 out start pid frames=()
  shift
  out="$tmp/$name.$round"
  if [[ -n ${HALVEX_BENCH_FRAMES:-} ]]; then
    frames=("$HALVEX_BENCH_FRAMES/$name.$round")
    mkdir -p "${frames[0]}"
  fi
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 &
  pid=$!
  "$tmp/probe" "$start" 0 0 1400 900 4000 30000 "${frames[@]}" >"$out"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
  # Steps: the distinct pictures shown between the empty screen and the final one (the probe
  # notes a line only when the picture changes).
  awk -v name="$name" '
    { t[NR] = $1 }
    END { printf "%s %.0f %d\n", name, t[NR], (NR > 2 ? NR - 2 : 0) }' "$out"
}

for ((round = 1; round <= HALVEX_BENCH_ROUNDS; round++)); do
  measure minimal "$tmp/minimal" "http://127.0.0.1:$port/index.html"
  data=$tmp/data.$round
  mkdir -p "$data/home"
  measure program env HOME="$data/home" XDG_DATA_HOME="$data/data" "$HALVEX_BENCH_BIN"
done | tee "$tmp/results"
node -e '
  const rows = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n").map((l) => l.split(" "));
  const median = (xs) => { const s = [...xs].sort((a, b) => a - b); const m = s.length >> 1;
    return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };
  const of = (name) => rows.filter((r) => r[0] === name);
  const med = {};
  for (const name of ["minimal", "program"]) {
    med[name] = median(of(name).map((r) => Number(r[1])));
    console.log(`${name.padEnd(8)} median ${med[name].toFixed(0)} ms to the sign-in screen, ` +
      `steps before it: ${of(name).map((r) => r[2]).join(" ")}`);
  }
  console.log(`ratio program/minimal: ${(med.program / med.minimal).toFixed(2)}`);' "$tmp/results"
echo "frames of the last round (ms, mean colour, hash):"
for name in minimal program; do
  echo "  $name:"
  sed 's/^/    /' "$tmp/$name.$HALVEX_BENCH_ROUNDS"
done
