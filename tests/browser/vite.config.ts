// The app's build with the browser suite's harness page beside it.
import { fileURLToPath } from "node:url";
import { mergeConfig } from "vite";
import base from "../../vite.config";

const root = fileURLToPath(new URL("../..", import.meta.url));

export default mergeConfig(base, {
  root,
  build: {
    rollupOptions: {
      input: {
        main: `${root}index.html`,
        harness: `${root}tests/browser/harness.html`,
        media: `${root}tests/browser/media.html`,
      },
    },
  },
});
