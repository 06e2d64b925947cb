// Generates the demo media (videos, images, decks) into dev-server/generated when missing.
import { ensureMedia } from "../src/demo/generate";
import { DEFAULT_DATA_DIR } from "../src/settings";

const dataDir = process.env.HALVEX_DEV_DATA_DIR || DEFAULT_DATA_DIR;

ensureMedia(dataDir, { log: (line) => console.log(line) }).then(
  (outcome) => {
    if (outcome === "present") console.log(`demo media already present in ${dataDir}`);
  },
  (error: unknown) => {
    console.error(error instanceof Error ? error.message : String(error));
    process.exit(1);
  },
);
