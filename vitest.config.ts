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
    ],
    environment: "node",
    env: { LANG: "en-US", LC_ALL: "en_US.UTF-8", TZ: "UTC" },
  },
});
