import path from "node:path";
import { fileURLToPath } from "node:url";
import type { UserRole } from "@halvex/shared/domain";
import { CATALOG_EDITIONS, type CatalogEdition } from "./demo/catalog";

// Everything an operator of the development server may change, read from the environment once.

export interface DemoAccountSetting {
  id: string;
  name: string;
  email: string;
  role: UserRole;
  password: string;
  mustChangePassword: boolean;
}

export interface Settings {
  /** Origins allowed to call from a page. An entry ending in ":*" admits any port. */
  allowedOrigins: string[];
  accessTokenTtlSeconds: number;
  refreshTokenTtlSeconds: number;
  grantTtlSeconds: number;
  /** How long a presigned upload address may be started after it was issued. */
  uploadTtlSeconds: number;
  /** The largest file an upload may announce, in bytes. */
  maxUploadBytes: number;
  accounts: DemoAccountSetting[];
  /** Which state of the demo workspace to serve. */
  catalogEdition: CatalogEdition;
  /** Pace of granted file bodies in bytes per second; 0 sends them at full speed. */
  throttleBytesPerSecond: number;
  /** Print a line for every granted-file request that asks for a byte range. */
  logRanges: boolean;
  /** Forced answers for the next suggestion requests, one each, in order; then real ones. */
  suggestFaults: SuggestFault[];
}

/**
 * A forced answer to one suggestion request: "ok" a real one, a failure status, "drop" a closed
 * connection, "hang" no answer at all.
 */
export type SuggestFault = "ok" | "drop" | "hang" | number;

export const DEFAULT_PORT = 3000;

/** A master of several gigabytes is ordinary; 20 GiB leaves room for the longest of them. */
export const DEFAULT_MAX_UPLOAD_BYTES = 20 * 1024 ** 3;

export const DEFAULT_ALLOWED_ORIGINS = [
  "halvex://localhost",
  "http://localhost:*",
  "http://127.0.0.1:*",
  "http://[::1]:*",
];

/** Where the generated demo media lives unless told otherwise. */
export const DEFAULT_DATA_DIR = path.resolve(
  path.dirname(fileURLToPath(import.meta.url)),
  "..",
  "generated",
);

// The demo passwords satisfy the password policy; each can be replaced through its variable.
export const DEMO_ACCOUNTS: readonly (Omit<DemoAccountSetting, "password"> & {
  passwordVar: string;
  defaultPassword: string;
})[] = [
  {
    id: "usr_nadia",
    name: "Nadia Haddad",
    email: "nadia@example.com",
    role: "super_admin",
    mustChangePassword: false,
    passwordVar: "HALVEX_DEV_SUPER_ADMIN_PASSWORD",
    defaultPassword: "Orbit-Lantern-42!",
  },
  {
    id: "usr_omar",
    name: "Omar Reyes",
    email: "omar@example.com",
    role: "admin",
    mustChangePassword: false,
    passwordVar: "HALVEX_DEV_ADMIN_PASSWORD",
    defaultPassword: "Copper-Meadow-17!",
  },
  {
    id: "usr_priya",
    name: "Priya Nair",
    email: "priya@example.com",
    role: "operator",
    // Still on the password an administrator chose: must pick a new one at first sign-in.
    mustChangePassword: true,
    passwordVar: "HALVEX_DEV_OPERATOR_PASSWORD",
    defaultPassword: "Quartz-Harbor-58!",
  },
  {
    id: "usr_leo",
    name: "Leo Brandt",
    email: "leo@example.com",
    role: "rep",
    mustChangePassword: false,
    passwordVar: "HALVEX_DEV_REP_PASSWORD",
    defaultPassword: "Velvet-Summit-63!",
  },
];

type Env = Readonly<Record<string, string | undefined>>;

function positiveInt(env: Env, name: string, fallback: number): number {
  const raw = env[name];
  if (raw === undefined || raw.trim() === "") return fallback;
  const value = Number(raw);
  if (!Number.isInteger(value) || value <= 0) {
    throw new Error(`${name} must be a positive whole number, got "${raw}"`);
  }
  return value;
}

export function portFromEnv(env: Env = process.env): number {
  const raw = env.HALVEX_DEV_PORT;
  if (raw === undefined || raw.trim() === "") return DEFAULT_PORT;
  const value = Number(raw);
  if (!Number.isInteger(value) || value < 0 || value > 65535) {
    throw new Error(`HALVEX_DEV_PORT must be a port number, got "${raw}"`);
  }
  return value;
}

function nonNegativeInt(env: Env, name: string): number {
  const raw = env[name];
  if (raw === undefined || raw.trim() === "") return 0;
  const value = Number(raw);
  if (!Number.isInteger(value) || value < 0) {
    throw new Error(`${name} must be a whole number, 0 or more, got "${raw}"`);
  }
  return value;
}

function catalogEdition(env: Env): CatalogEdition {
  const raw = env.HALVEX_DEV_CATALOG_EDITION?.trim();
  if (raw === undefined || raw === "") return "current";
  if (!(CATALOG_EDITIONS as readonly string[]).includes(raw)) {
    throw new Error(
      `HALVEX_DEV_CATALOG_EDITION must be one of ${CATALOG_EDITIONS.join(", ")}, got "${raw}"`,
    );
  }
  return raw as CatalogEdition;
}

function suggestFaults(env: Env): SuggestFault[] {
  const raw = env.HALVEX_DEV_SUGGEST_FAULTS?.trim();
  if (raw === undefined || raw === "") return [];
  return raw.split(",").map((entry) => {
    const word = entry.trim();
    if (word === "ok" || word === "drop" || word === "hang") return word;
    const status = Number(word);
    if (!Number.isInteger(status) || status < 400 || status > 599) {
      throw new Error(
        `HALVEX_DEV_SUGGEST_FAULTS entries are ok, drop, hang or a status from 400 to 599, got "${word}"`,
      );
    }
    return status;
  });
}

export function settingsFromEnv(env: Env = process.env): Settings {
  const origins = env.HALVEX_DEV_ALLOWED_ORIGINS;
  return {
    allowedOrigins:
      origins === undefined || origins.trim() === ""
        ? [...DEFAULT_ALLOWED_ORIGINS]
        : origins
            .split(",")
            .map((o) => o.trim())
            .filter((o) => o !== ""),
    accessTokenTtlSeconds: positiveInt(env, "HALVEX_DEV_ACCESS_TOKEN_TTL_SECONDS", 15 * 60),
    refreshTokenTtlSeconds: positiveInt(env, "HALVEX_DEV_REFRESH_TOKEN_TTL_SECONDS", 30 * 86400),
    grantTtlSeconds: positiveInt(env, "HALVEX_DEV_GRANT_TTL_SECONDS", 10 * 60),
    uploadTtlSeconds: positiveInt(env, "HALVEX_DEV_UPLOAD_TTL_SECONDS", 60 * 60),
    maxUploadBytes: positiveInt(env, "HALVEX_DEV_MAX_UPLOAD_BYTES", DEFAULT_MAX_UPLOAD_BYTES),
    accounts: DEMO_ACCOUNTS.map(({ passwordVar, defaultPassword, ...account }) => ({
      ...account,
      password: env[passwordVar] || defaultPassword,
    })),
    catalogEdition: catalogEdition(env),
    throttleBytesPerSecond: nonNegativeInt(env, "HALVEX_DEV_THROTTLE_BYTES_PER_SECOND"),
    logRanges: env.HALVEX_DEV_LOG_RANGES === "1",
    suggestFaults: suggestFaults(env),
  };
}

/** Whether a page of this origin may call the server. */
export function isAllowedOrigin(origin: string, allowed: readonly string[]): boolean {
  for (const entry of allowed) {
    if (entry.endsWith(":*")) {
      const base = entry.slice(0, -2);
      if (origin === base) return true;
      if (origin.startsWith(`${base}:`) && /^\d{1,5}$/.test(origin.slice(base.length + 1))) {
        return true;
      }
    } else if (origin === entry) {
      return true;
    }
  }
  return false;
}
