// The one road to the library server: JSON over HTTPS, a bearer on every call but sign-in and
// refresh, and one transparent refresh-and-retry on a 401. It owns no timers and never retries
// anything else.
import type { BuyerContext, CatalogManifest, PresentationEvent } from "@halvex/shared";
import type { Schema } from "@halvex/shared/schemas";
import { isRecord } from "@halvex/shared/values";
import type { Platform } from "../platform/types";
import {
  downloadGrantSchema,
  firstIssue,
  loginResultSchema,
  manifestSchema,
  refreshResultSchema,
  suggestionSchema,
} from "./answers";
import type {
  DevicePlatform,
  DownloadGrant,
  LoginResult,
  PasswordChangeResult,
  RefreshResult,
  RunOfShowSuggestion,
} from "./wire";

// ----- records of the wire

export type {
  DevicePlatform,
  DownloadGrant,
  LoginResult,
  PasswordChangeResult,
  RefreshResult,
  RunOfShowSuggestion,
  RunOfShowSuggestionSlot,
  SessionDevice,
  SessionUser,
} from "./wire";

export interface ApiFieldError {
  /** Dotted path into the request body; "" when the server gave none. */
  path: string;
  message: string;
}

export class ApiError extends Error {
  override readonly name = "ApiError";

  constructor(
    readonly status: number,
    message: string,
    readonly details: ApiFieldError[] = [],
  ) {
    // The server's field reasons say more than its headline, so they become the message.
    super(details.length > 0 ? details.map((d) => d.message).join(". ") : message);
  }

  fieldError(path: string): string | undefined {
    return this.details.find((detail) => detail.path === path)?.message;
  }
}

// ----- tokens

export type TokenKey = "accessToken" | "refreshToken";

export interface TokenStore {
  read(key: TokenKey): Promise<string | null>;
  write(key: TokenKey, value: string): Promise<void>;
  clear(): Promise<void>;
}

export const ACCESS_TOKEN_KEY = "token.accessToken";
export const REFRESH_TOKEN_KEY = "token.refreshToken";

export function buildTokenStore(
  platform: Pick<Platform, "secureGet" | "secureSet" | "secureDelete">,
): TokenStore {
  return {
    read: (key) => platform.secureGet(`token.${key}`),
    write: (key, value) => platform.secureSet(`token.${key}`, value),
    async clear() {
      await platform.secureDelete(ACCESS_TOKEN_KEY);
      await platform.secureDelete(REFRESH_TOKEN_KEY);
    },
  };
}

// ----- base address

const DEVELOPMENT_SERVER = "http://localhost:3000";

/** The library server's origin from a build setting: one trailing "/" cut; empty means the development server. */
export function baseUrlFrom(setting: string | undefined): string {
  if (!setting) return DEVELOPMENT_SERVER;
  return setting.endsWith("/") ? setting.slice(0, -1) : setting;
}

export function defaultBaseUrl(): string {
  return baseUrlFrom(typeof __API_BASE_URL__ === "string" ? __API_BASE_URL__ : "");
}

/** A request path whose interpolated identifiers are escaped, so an identifier cannot change the route. */
export function apiPath(strings: TemplateStringsArray, ...parts: Array<string | number>): string {
  return strings.reduce(
    (path, text, i) => path + text + (i < parts.length ? encodeURIComponent(String(parts[i])) : ""),
    "",
  );
}

// ----- reading answers

const NO_SESSION = "No stored session. Sign in again.";
const SUGGESTION_FAILED = "Could not build a suggestion";
const SESSION_EXPIRED = "Session expired. Sign in again.";
// Only these answers mean the server refused the refresh token itself; anything else (a server
// error, throttling, a dropped connection) leaves the session to be tried again.
const REFRESH_REFUSED = new Set([400, 401, 403]);

type JsonRecord = Record<string, unknown>;

function parseOrUndefined(text: string): unknown {
  if (text === "") return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** A body that is not a JSON object counts as an empty object. */
async function readLooseRecord(response: Response): Promise<JsonRecord> {
  const parsed = parseOrUndefined(await response.text().catch(() => ""));
  return isRecord(parsed) ? parsed : {};
}

function errorMember(record: JsonRecord): string | undefined {
  return typeof record.error === "string" ? record.error : undefined;
}

/** A success answer in the shape `schema` describes, or a failure saying what was wrong with it. */
function checkedAnswer<T>(schema: Schema<T>, body: unknown, status: number, failure: string): T {
  const validation = schema.parse(body);
  if (validation.ok) return validation.value;
  throw new ApiError(
    status,
    `${failure}: the library server's answer could not be read (${firstIssue(validation)}).`,
  );
}

/** The answer's value, checked against `schema` when one is given; a failure status rejects. */
export async function readJson<T>(
  response: Response,
  fallback: string,
  schema?: Schema<T>,
): Promise<T> {
  const parsed = parseOrUndefined(await response.text());
  if (response.ok) {
    return schema
      ? checkedAnswer(schema, parsed ?? null, response.status, fallback)
      : ((parsed ?? null) as T);
  }
  const record = isRecord(parsed) ? parsed : {};
  const message =
    errorMember(record) ??
    (response.status === 404
      ? `${fallback}: nothing is served at that address (404). The console may be older than this app.`
      : `${fallback} (${response.status})`);
  const details: ApiFieldError[] = [];
  if (Array.isArray(record.details)) {
    for (const entry of record.details) {
      if (!isRecord(entry) || typeof entry.message !== "string") continue;
      details.push({
        path: typeof entry.path === "string" ? entry.path : "",
        message: entry.message,
      });
    }
  }
  throw new ApiError(response.status, message, details);
}

// ----- the client

export type FetchLike = (input: string, init?: RequestInit) => Promise<Response>;

export class ApiClient {
  readonly baseUrl: string;
  private cachedAccessToken: string | null = null;
  private refreshPromise: Promise<RefreshResult> | null = null;
  // Bumped by sign-in and sign-out: work begun under an older session never writes a token back,
  // and a request made for an older session is not replayed for a newer one.
  private generation = 0;
  // Token reads, writes and clears run one after another, so a sign-out's clear lands after any
  // write already under way.
  private tokenQueue: Promise<unknown> = Promise.resolve();
  private readonly fetchImpl: FetchLike;

  constructor(
    baseUrl: string,
    readonly tokens: TokenStore,
    fetchImpl?: FetchLike,
  ) {
    // Taken as given: the one trailing "/" is cut where the build setting is read.
    this.baseUrl = baseUrl;
    this.fetchImpl = fetchImpl ?? ((input, init) => globalThis.fetch(input, init));
  }

  private tokenOp<T>(work: () => Promise<T>): Promise<T> {
    const run = this.tokenQueue.then(work, work);
    this.tokenQueue = run.catch(() => undefined);
    return run;
  }

  // A refresh still running for the older session is not shared with the new one.
  private newSession(): void {
    this.generation += 1;
    this.refreshPromise = null;
  }

  private async getAccessToken(): Promise<string | null> {
    if (this.cachedAccessToken) return this.cachedAccessToken;
    const generation = this.generation;
    const stored = await this.tokenOp(() => this.tokens.read("accessToken"));
    if (generation !== this.generation) return this.cachedAccessToken;
    this.cachedAccessToken = stored;
    return stored;
  }

  async acceptLogin(result: LoginResult): Promise<void> {
    this.newSession();
    this.cachedAccessToken = result.accessToken;
    await this.tokenOp(() => this.tokens.write("accessToken", result.accessToken));
    await this.tokenOp(() => this.tokens.write("refreshToken", result.refreshToken));
  }

  async hasStoredRefreshToken(): Promise<boolean> {
    return (await this.tokenOp(() => this.tokens.read("refreshToken"))) !== null;
  }

  async refresh(): Promise<string> {
    return (await this.refreshSession()).accessToken;
  }

  refreshSession(): Promise<RefreshResult> {
    if (this.refreshPromise) return this.refreshPromise;
    const run = this.runRefresh().finally(() => {
      if (this.refreshPromise === run) this.refreshPromise = null;
    });
    this.refreshPromise = run;
    return run;
  }

  private async runRefresh(): Promise<RefreshResult> {
    const generation = this.generation;
    const refreshToken = await this.tokenOp(() => this.tokens.read("refreshToken"));
    if (!refreshToken || generation !== this.generation) throw new ApiError(401, NO_SESSION);
    const response = await this.fetchImpl(`${this.baseUrl}/api/auth/refresh`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ refreshToken }),
    });
    if (!response.ok) {
      const refused = REFRESH_REFUSED.has(response.status);
      if (refused && generation === this.generation) {
        this.cachedAccessToken = null;
        await this.tokenOp(() => this.tokens.clear()).catch(() => undefined);
      }
      const record = await readLooseRecord(response);
      throw new ApiError(
        response.status,
        errorMember(record) ??
          (refused
            ? SESSION_EXPIRED
            : `The library server could not renew the session (${response.status}). Try again.`),
      );
    }
    const result = checkedAnswer(
      refreshResultSchema,
      await response.json(),
      response.status,
      "The library server could not renew the session",
    );
    if (generation !== this.generation) throw new ApiError(401, NO_SESSION);
    this.cachedAccessToken = result.accessToken;
    await this.tokenOp(() => this.tokens.write("accessToken", result.accessToken));
    return result;
  }

  async signOut(): Promise<void> {
    this.newSession();
    this.cachedAccessToken = null;
    await this.tokenOp(() => this.tokens.clear());
  }

  private async request(
    path: string,
    init: RequestInit = {},
    retryOn401 = true,
  ): Promise<Response> {
    const generation = this.generation;
    const token = await this.getAccessToken();
    const headers = new Headers(init.headers);
    if (token) headers.set("authorization", `Bearer ${token}`);
    if (init.body != null && !headers.has("content-type")) {
      headers.set("content-type", "application/json");
    }
    const response = await this.fetchImpl(this.baseUrl + path, { ...init, headers });
    if (response.status === 401 && retryOn401 && generation === this.generation) {
      await response.body?.cancel().catch(() => undefined);
      await this.refresh();
      return this.request(path, init, false);
    }
    return response;
  }

  async login(
    email: string,
    password: string,
    deviceName: string,
    platform: DevicePlatform,
    appVersion: string,
  ): Promise<LoginResult> {
    const response = await this.fetchImpl(`${this.baseUrl}/api/auth/login`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ email, password, deviceName, platform, appVersion }),
    });
    const record = await readLooseRecord(response);
    if (!response.ok) {
      throw new ApiError(
        response.status,
        errorMember(record) ?? `Sign-in failed (${response.status})`,
      );
    }
    // Checked whole before a token is stored: a malformed answer leaves nothing behind.
    const result = checkedAnswer(loginResultSchema, record, response.status, "Sign-in failed");
    await this.acceptLogin(result);
    return result;
  }

  async getManifest(): Promise<CatalogManifest> {
    const response = await this.request("/api/sync/manifest", { method: "GET" });
    if (!response.ok) throw new ApiError(response.status, "Could not fetch the portfolio catalog");
    return checkedAnswer(
      manifestSchema,
      await response.json(),
      response.status,
      "Could not fetch the portfolio catalog",
    );
  }

  async getDownloadGrant(artifactId: string): Promise<DownloadGrant> {
    const response = await this.request(apiPath`/api/artifacts/${artifactId}/download`, {
      method: "GET",
    });
    if (!response.ok) {
      const record = await readLooseRecord(response);
      throw new ApiError(
        response.status,
        errorMember(record) ?? "Could not obtain a download link",
      );
    }
    return checkedAnswer(
      downloadGrantSchema,
      await response.json(),
      response.status,
      "Could not obtain a download link",
    );
  }

  async changePassword(
    currentPassword: string,
    newPassword: string,
  ): Promise<PasswordChangeResult> {
    const answer = await this.sendJson(
      "POST",
      "/api/auth/password",
      { currentPassword, newPassword },
      "Could not change your password",
    );
    // The change is done once the server accepted it; an answer without the count (an empty
    // body) still is, and no other device is known to have been signed out.
    const count = isRecord(answer) ? answer.otherDevicesSignedOut : undefined;
    return {
      otherDevicesSignedOut:
        typeof count === "number" && Number.isInteger(count) && count >= 0 ? count : 0,
    };
  }

  /** `signal` lets a caller that gave up on the answer free the connection. */
  async suggestRunOfShow(
    context: BuyerContext,
    signal?: AbortSignal,
  ): Promise<RunOfShowSuggestion> {
    const response = await this.request("/api/run-of-shows/suggest", {
      method: "POST",
      body: JSON.stringify({ context }),
      ...(signal ? { signal } : {}),
    });
    if (!response.ok) throw new ApiError(response.status, SUGGESTION_FAILED);
    return checkedAnswer(
      suggestionSchema,
      await response.json(),
      response.status,
      SUGGESTION_FAILED,
    );
  }

  /** Never rejects: true only when the server accepted the batch. */
  async recordEvents(events: readonly PresentationEvent[]): Promise<boolean> {
    if (events.length === 0) return true;
    const sent = events.map((event) => ({
      itemId: event.itemId,
      versionId: event.versionId,
      runOfShowId: event.runOfShowId,
      startedAt: event.startedAt,
      endedAt: event.endedAt,
      dwellMs: event.dwellMs,
      repRating: event.repRating,
    }));
    try {
      const response = await this.request("/api/events", {
        method: "POST",
        body: JSON.stringify({ events: sent }),
      });
      await response.body?.cancel().catch(() => undefined);
      return response.ok;
    } catch {
      return false;
    }
  }

  /** With `schema`, an answer that is not that record rejects with `fallback` and the reason. */
  async getJson<T = unknown>(
    path: string,
    fallback = "Request failed",
    schema?: Schema<T>,
  ): Promise<T> {
    return readJson<T>(await this.request(path, { method: "GET" }), fallback, schema);
  }

  async sendJson<T = unknown>(
    method: "POST" | "PATCH" | "DELETE",
    path: string,
    body?: unknown,
    fallback = "Request failed",
    schema?: Schema<T>,
  ): Promise<T> {
    const init: RequestInit = { method };
    if (body !== undefined) init.body = JSON.stringify(body);
    return readJson<T>(await this.request(path, init), fallback, schema);
  }
}
