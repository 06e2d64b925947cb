import { createServer, type Server } from "node:http";
import { buildServer } from "./server";
import { Accounts } from "./state/accounts";
import { loadDemoCatalog } from "./state/catalog";
import { GrantSigner } from "./state/grants";
import { Telemetry } from "./state/telemetry";
import { UploadStore } from "./state/uploads";
import os from "node:os";
import { DEFAULT_DATA_DIR, settingsFromEnv, type Settings } from "./settings";
import type { ServerContext } from "./http/context";

export { ensureMedia } from "./demo/generate";
export { DEFAULT_DATA_DIR, DEMO_ACCOUNTS, settingsFromEnv, type Settings } from "./settings";
export type { ServerContext } from "./http/context";

// How often bytes never confirmed are looked for once their address has expired.
const SWEEP_INTERVAL_MS = 60_000;

export interface StartOptions {
  /** 0 picks a free port. */
  port: number;
  /** Where the generated media lives. */
  dataDir?: string;
  /** Settings to use instead of those read from the environment. */
  settings?: Partial<Settings>;
  /** Milliseconds since 1970; tests move it to let tokens and grants run out. */
  clock?: () => number;
  /** Bind only this address instead of the loopback addresses. */
  host?: string;
  logger?: boolean;
}

export interface RunningServer {
  /** The server's origin, e.g. http://127.0.0.1:3000. */
  url: string;
  port: number;
  context: ServerContext;
  close(): Promise<void>;
}

export async function startDevServer(options: StartOptions): Promise<RunningServer> {
  const settings: Settings = { ...settingsFromEnv(), ...options.settings };
  const clock = options.clock ?? Date.now;
  const context: ServerContext = {
    settings,
    clock,
    catalog: await loadDemoCatalog(options.dataDir ?? DEFAULT_DATA_DIR, settings.catalogEdition),
    accounts: await Accounts.create(settings.accounts, clock, {
      accessSeconds: settings.accessTokenTtlSeconds,
      refreshSeconds: settings.refreshTokenTtlSeconds,
    }),
    grants: new GrantSigner(clock, settings.grantTtlSeconds),
    telemetry: new Telemetry(),
    uploads: await UploadStore.create(clock, settings.uploadTtlSeconds, os.tmpdir()),
  };
  const app = await buildServer(context, { logger: options.logger });
  await app.listen({ port: options.port, host: options.host ?? "127.0.0.1" });
  const address = app.server.address();
  const port = typeof address === "object" && address ? address.port : options.port;
  // The front end's default address is http://localhost:3000, and localhost may resolve to ::1
  // first; answer there too when the machine has IPv6 loopback.
  const ipv6 = options.host === undefined ? await listenAlso(app.server, "::1", port) : null;
  const sweeper = setInterval(() => void context.uploads.sweep(), SWEEP_INTERVAL_MS);
  sweeper.unref();
  return {
    url: `http://127.0.0.1:${port}`,
    port,
    context,
    close: async () => {
      clearInterval(sweeper);
      if (ipv6) {
        ipv6.closeAllConnections();
        await new Promise<void>((resolve) => ipv6.close(() => resolve()));
      }
      await app.close();
      await context.uploads.close();
    },
  };
}

/** A second listener that hands its requests to the main server; null when it cannot bind. */
function listenAlso(main: Server, host: string, port: number): Promise<Server | null> {
  return new Promise((resolve) => {
    const extra = createServer((request, response) => main.emit("request", request, response));
    extra.once("error", () => resolve(null));
    extra.listen({ port, host, ipv6Only: true }, () => resolve(extra));
  });
}
