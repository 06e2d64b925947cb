import type { UserRole } from "@halvex/shared/domain";
import type { Account, Accounts, DeviceSession } from "../state/accounts";
import type { Catalog } from "../state/catalog";
import type { GrantSigner } from "../state/grants";
import type { Telemetry } from "../state/telemetry";
import type { UploadStore } from "../state/uploads";
import type { Settings } from "../settings";

/** Everything the routes share; one per running server. */
export interface ServerContext {
  settings: Settings;
  clock: () => number;
  catalog: Catalog;
  accounts: Accounts;
  grants: GrantSigner;
  telemetry: Telemetry;
  /** The stand-in for object storage: announced uploads and their bytes. */
  uploads: UploadStore;
}

export interface Session {
  account: Account;
  device: DeviceSession;
}

declare module "fastify" {
  interface FastifyRequest {
    /** The signed-in account and device, set by the route's access guard. */
    session: Session | null;
  }
}

export type { UserRole };
