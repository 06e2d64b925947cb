// Starts the development library server: `npm start -w dev-server`.
import { messageOf } from "@halvex/shared/values";
import { ensureMedia } from "./demo/generate";
import { startDevServer, type RunningServer } from "./index";
import { DEFAULT_DATA_DIR, DEMO_ACCOUNTS, portFromEnv } from "./settings";

async function main() {
  const port = portFromEnv();
  const dataDir = process.env.HALVEX_DEV_DATA_DIR || DEFAULT_DATA_DIR;
  // From the start: a signal while the demo media is made ends the process through its exit, which
  // takes the media lock and the half-made files with it.
  let server: RunningServer | null = null;
  const stop = (code: number) => {
    if (server === null) process.exit(code);
    else void server.close().then(() => process.exit(0));
  };
  process.on("SIGINT", () => stop(130));
  process.on("SIGTERM", () => stop(143));
  await ensureMedia(dataDir, { log: (line) => console.log(line) });
  server = await startDevServer({ port, dataDir });
  console.log(`Halvex development library server on http://localhost:${server.port}`);
  if (server.context.settings.catalogEdition !== "current") {
    console.log(`Serving the ${server.context.settings.catalogEdition} demo catalogue.`);
  }
  console.log("Demo accounts (password from the variable named, else its default):");
  for (const account of DEMO_ACCOUNTS) {
    const pending = account.mustChangePassword ? ", must change password" : "";
    console.log(
      `  ${account.role.padEnd(11)} ${account.email.padEnd(20)} ${account.passwordVar}${pending}`,
    );
  }
}

main().catch((error: unknown) => {
  console.error(messageOf(error));
  process.exit(1);
});
