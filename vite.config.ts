import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The library server's origin is a build setting; unset, the front end talks to the development server.
const apiBaseUrl = process.env.API_BASE_URL ?? "";

export default defineConfig({
  plugins: [react()],
  define: {
    __API_BASE_URL__: JSON.stringify(apiBaseUrl),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: true,
    assetsInlineLimit: 0,
  },
});
