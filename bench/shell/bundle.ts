// Builds the shell benchmark's page (bench/shell/page.tsx) into one script and one style sheet,
// from this tree or from another checkout's (the build before a change, for a side-by-side run).
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import react from "@vitejs/plugin-react";
import { build } from "vite";

export interface Bundle {
  script: string;
  style: string;
}

/** Bundles `<root>/bench/shell/page.tsx` into `out` as a script defining `ShellBench`. */
export async function bundleShellPage(root: string, out: string): Promise<Bundle> {
  await build({
    configFile: false,
    logLevel: "silent",
    root,
    plugins: [react()],
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: {
      outDir: out,
      emptyOutDir: true,
      minify: true,
      lib: {
        entry: join(root, "bench/shell/page.tsx"),
        name: "ShellBench",
        formats: ["iife"],
        fileName: () => "page.js",
      },
    },
  });
  const css = readdirSync(out).find((name) => name.endsWith(".css"));
  return {
    script: readFileSync(join(out, "page.js"), "utf8"),
    style: css ? readFileSync(join(out, css), "utf8") : "",
  };
}
