// What the store's roads share: the record, its one dispatcher, the objects the store owns and the
// session counter. Each road module works over this and nothing else of the store.
import type { ApiClient } from "../api/client";
import type { DownloadCoordinator } from "../lib/downloads";
import type { TelemetryQueue } from "../lib/telemetry";
import type { Platform } from "../platform/types";
import type { PersistPartial } from "./saved-state";
import type { Action, AppState } from "./state";

export interface StoreCore {
  readonly platform: Platform;
  readonly api: ApiClient;
  readonly telemetry: TelemetryQueue;
  readonly coordinator: DownloadCoordinator;
  /** The record as it stands now: every step after an await reads it afresh. */
  getState(): AppState;
  dispatch(action: Action): void;
  /** Saves the whole document, the partial's members laid over the record. */
  persist(partial: PersistPartial): Promise<void>;
  /** Bumped whenever a session ends: work begun for it ends without touching the next one. */
  session(): number;
  /** Ends the current session's work: cancels its transfers and bumps the counter. */
  endSession(): void;
  /** True once the window's store has gone away. */
  gone(): boolean;
  now(): Date;
  sleep(ms: number): Promise<void>;
  userAgent: string;
}
