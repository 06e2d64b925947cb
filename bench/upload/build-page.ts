// Puts the bench's page into a built front end, so that the desktop program embeds it and serves
// it from its own origin (the hash worker must come from there):
//   npx tsx bench/upload/build-page.ts [older tree] <the front end's folder>
// This tree's page goes under bench/upload/, an older tree's (built from a copy) under
// bench/upload-before/.
import { join } from "node:path";
import { buildBenchPage, buildBenchPageOf } from "./common";

const args = process.argv.slice(2);
const dist = args.pop()!;
await buildBenchPage(join(dist, "bench/upload"));
if (args[0]) await buildBenchPageOf(args[0], join(dist, "bench/upload-before"));
