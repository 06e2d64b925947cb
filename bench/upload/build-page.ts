// Puts the bench's page into a built front end, under bench/upload/, so that the desktop program
// embeds it and serves it from its own origin (the hash worker must come from there):
//   npx tsx bench/upload/build-page.ts <the front end's folder>
import { join } from "node:path";
import { buildBenchPage } from "./common";

await buildBenchPage(join(process.argv[2]!, "bench/upload"));
