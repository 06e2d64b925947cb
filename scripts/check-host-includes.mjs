// The host's include rules: each folder of host/src includes only its own headers and those of
// the folders below it, so the layers depend one way:
//   records ← store ← platform ← platform/gtk ← download, stage, lib ← app ← main.cpp
// download, stage and lib stand side by side and include none of each other.
import fs from "node:fs";
import path from "node:path";

const ROOT = path.resolve(import.meta.dirname, "../host/src");
const RANK = {
  records: 0,
  store: 1,
  platform: 2,
  "platform/gtk": 3,
  download: 4,
  stage: 4,
  lib: 4,
  app: 5,
  ".": 6,
};

/** The layer a file of host/src (or an included header) belongs to, or null when it has none. */
function layerOf(relative) {
  const dir = path.posix.dirname(relative);
  return Object.hasOwn(RANK, dir) ? dir : null;
}

function sources(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return sources(full);
    return /\.(cpp|h)$/.test(entry.name) ? [full] : [];
  });
}

const problems = [];
for (const file of sources(ROOT)) {
  const relative = path.relative(ROOT, file).split(path.sep).join("/");
  const from = layerOf(relative);
  if (from === null) {
    problems.push(`${relative}: its folder has no place in the layering`);
    continue;
  }
  for (const [, header] of fs
    .readFileSync(file, "utf8")
    .matchAll(/^\s*#\s*include\s+"([^"]+)"/gm)) {
    const to = layerOf(header);
    if (to === null) {
      problems.push(`${relative}: includes "${header}", which lies outside the layering`);
    } else if (to !== from && RANK[to] >= RANK[from]) {
      problems.push(`${relative}: includes "${header}" (${from} may not include ${to})`);
    }
  }
}

if (problems.length > 0) {
  console.error(problems.join("\n"));
  console.error(`${problems.length} host include rule(s) broken`);
  process.exit(1);
}
console.log("host includes follow the layering");
