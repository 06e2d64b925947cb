import { defineConfig } from "vitest/config";

export default defineConfig({
  define: {
    __API_BASE_URL__: JSON.stringify(""),
  },
  test: {
    include: [
      "packages/shared/src/**/*.test.ts",
      "src/**/*.test.{ts,tsx}",
      "dev-server/src/**/*.test.ts",
      "tests/lib/**/*.test.mjs",
    ],
    environment: "node",
    env: { LANG: "en-US", LC_ALL: "en_US.UTF-8", TZ: "UTC" },
    // A test fails on what it sees, never on its pace: a machine busy compiling runs a test that
    // takes a second here ten times slower, and five seconds cut such tests short.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
