// The session roads: boot, sign-in, sign-out and the password change. They decide which screen
// exists; the catalogue they lead to is applied by the catalogue roads.
import { messageOf } from "@halvex/shared/values";
import type { Schema } from "@halvex/shared/schemas";
import { firstIssue, sessionDeviceSchema, sessionUserSchema } from "../api/answers";
import { ApiError } from "../api/client";
import { failureText } from "../lib/failureText";
import { APP_VERSION } from "../lib/version";
import type { CatalogueRoads } from "./catalogue";
import type { StoreCore } from "./core";
import { LocalStoreError, parseSavedState } from "./saved-state";
import type { SessionUser } from "./state";

export { APP_VERSION };
export const PENDING_USER_KEY = "pendingUser";
export const PENDING_DEVICE_KEY = "pendingDevice";

export interface SignInInput {
  email: string;
  password: string;
  sessionName: string;
}

export interface ChangePasswordInput {
  currentPassword: string;
  newPassword: string;
}

/** "macos" on a Mac's web view, else "windows". */
export function devicePlatform(userAgent: string): "macos" | "windows" {
  return userAgent.toLowerCase().includes("mac") ? "macos" : "windows";
}

/** The device label a sign-in sends: never asked of the person. */
export function sessionNameFor(userAgent: string): string {
  return userAgent.toLowerCase().includes("mac") ? "Mac desktop" : "Windows desktop";
}

/** A record kept in the credential store, checked like the answer it came from; null when absent. */
function storedRecord<T>(text: string | null, schema: Schema<T>): T | null {
  if (text === null) return null;
  const checked = schema.parse(JSON.parse(text));
  if (!checked.ok)
    throw new Error(`The stored sign-in could not be read (${firstIssue(checked)}).`);
  return checked.value;
}

// ----- sentences

export function passwordChangedNotice(otherDevicesSignedOut: number): string {
  const count = otherDevicesSignedOut;
  if (count === 1) {
    return `Password changed. ${count} other device was signed out; this one stays signed in.`;
  }
  if (count > 1) {
    return `Password changed. ${count} other devices were signed out; this one stays signed in.`;
  }
  return "Password changed. This device stays signed in.";
}

export function signOutIncompleteError(reason: string): string {
  return `Signed out, but this laptop could not forget the sign-in (${reason}). Sign in and out again to clear it.`;
}

export class SessionRoads {
  constructor(
    private readonly core: StoreCore,
    private readonly catalogue: CatalogueRoads,
  ) {}

  async boot(): Promise<void> {
    const core = this.core;
    const platform = core.platform;
    try {
      await platform.init();
    } catch (failure) {
      if (platform.isStageWindow()) return;
      return this.bootFailed(failure);
    }
    // The Stage window only shows the stage: no saved state, no credential, no server.
    if (platform.isStageWindow()) return;
    try {
      // Asked together, the two reads cost the launch one wait for the host instead of two.
      const tokenLookup = core.api.hasStoredRefreshToken();
      tokenLookup.catch(() => undefined);
      let text: string | null;
      try {
        text = await platform.readLocalState();
      } catch (failure) {
        throw new LocalStoreError("read", messageOf(failure));
      }
      const saved = parseSavedState(text);
      if (saved.telemetry !== null) core.telemetry.restore(saved.telemetry);
      if (core.gone()) return;
      core.dispatch({ type: "local", local: saved.local });
      core.dispatch({ type: "blobs", blobs: saved.blobs });
      core.dispatch({ type: "plan-set", itemIds: saved.planned });

      if (!(await tokenLookup)) {
        if (!core.gone()) core.dispatch({ type: "signed-out" });
        return;
      }
      const userText = await platform.secureGet(PENDING_USER_KEY);
      const deviceText = await platform.secureGet(PENDING_DEVICE_KEY);
      let user = storedRecord(userText, sessionUserSchema);
      const device = storedRecord(deviceText, sessionDeviceSchema);
      if (user === null || device === null) {
        if (!core.gone()) core.dispatch({ type: "signed-out" });
        return;
      }
      try {
        const refreshed = await core.api.refreshSession();
        user = { ...user, ...refreshed.user };
        try {
          await platform.secureSet(PENDING_USER_KEY, JSON.stringify(user));
        } catch {
          // The refreshed account is used; the next launch asks again.
        }
      } catch (failure) {
        if (failure instanceof ApiError && failure.status === 403) throw failure;
      }
      if (core.gone()) return;
      if (user.mustChangePassword) {
        core.dispatch({
          type: "pending-password",
          user,
          device,
          local: saved.local,
          blobs: saved.blobs,
        });
        return;
      }
      const manifest = await core.api.getManifest();
      if (core.gone()) return;
      core.dispatch({
        type: "signed-in",
        user,
        device,
        manifest,
        local: saved.local,
        blobs: saved.blobs,
      });
      const applied = await this.catalogue.applyManifest(manifest, saved.local);
      this.catalogue.announceRemovals(applied.removals, applied.bytes);
    } catch (failure) {
      await this.bootFailed(failure);
    }
  }

  private async bootFailed(failure: unknown): Promise<void> {
    const core = this.core;
    if (core.gone()) return;
    // A boot that got as far as the catalogue may already have started a pass.
    core.endSession();
    if (failure instanceof ApiError && failure.status === 403) {
      try {
        await core.api.signOut();
      } catch {
        // Still signed out on screen; the next launch asks the server again.
      }
      if (core.gone()) return;
      core.dispatch({ type: "signed-out", notice: failure.message });
      return;
    }
    core.dispatch({
      type: "signed-out",
      error: failure instanceof LocalStoreError ? failure.message : null,
    });
  }

  signIn = async (input: SignInInput): Promise<void> => {
    const core = this.core;
    core.dispatch({ type: "booting" });
    try {
      const result = await core.api.login(
        input.email,
        input.password,
        input.sessionName,
        core.platform.kind === "web" ? "web" : devicePlatform(core.userAgent),
        APP_VERSION,
      );
      await core.platform.secureSet(PENDING_USER_KEY, JSON.stringify(result.user));
      await core.platform.secureSet(PENDING_DEVICE_KEY, JSON.stringify(result.device));
      if (result.user.mustChangePassword) {
        core.dispatch({
          type: "pending-password",
          user: result.user,
          device: result.device,
          local: core.getState().local,
          blobs: core.getState().blobs,
        });
        return;
      }
      const manifest = await core.api.getManifest();
      core.dispatch({
        type: "signed-in",
        user: result.user,
        device: result.device,
        manifest,
        local: core.getState().local,
        blobs: core.getState().blobs,
      });
      const applied = await this.catalogue.applyManifest(manifest, core.getState().local);
      this.catalogue.announceRemovals(applied.removals, applied.bytes);
      void core.telemetry.flush();
    } catch (failure) {
      // A road that failed after it had signed in may already have started a pass.
      core.endSession();
      // The message rides on the sign-out itself: that action rebuilds the record.
      core.dispatch({
        type: "signed-out",
        error: failureText(failure, "Sign-in failed"),
      });
    }
  };

  /** Always ends signed out; a credential that could not be forgotten is reported on screen. */
  signOut = async (): Promise<void> => {
    const core = this.core;
    core.endSession();
    core.dispatch({ type: "signing-out" });
    const attempt = async (work: () => Promise<void>): Promise<unknown> => {
      try {
        await work();
        return null;
      } catch (error) {
        return error ?? "the credential store failed";
      }
    };
    // The secrets are forgotten side by side: a keyring that does not answer then costs one bounded
    // wait in all, not one per secret in turn.
    const failures = await Promise.all([
      attempt(() => core.api.signOut()),
      attempt(() => core.platform.secureDelete(PENDING_USER_KEY)),
      attempt(() => core.platform.secureDelete(PENDING_DEVICE_KEY)),
    ]);
    const failure = failures.find((f) => f !== null) ?? null;
    core.dispatch({
      type: "signed-out",
      error: failure === null ? null : signOutIncompleteError(messageOf(failure)),
    });
  };

  changePassword = async (
    input: ChangePasswordInput,
  ): Promise<{ otherDevicesSignedOut: number }> => {
    const core = this.core;
    const answer = await core.api.changePassword(input.currentPassword, input.newPassword);
    const user = core.getState().user;
    if (user !== null) {
      const updated: SessionUser = { ...user, mustChangePassword: false };
      try {
        await core.platform.secureSet(PENDING_USER_KEY, JSON.stringify(updated));
      } catch {
        // The password did change: the next launch's refresh reports the account as it is now.
      }
      core.dispatch({ type: "password-set" });
    }
    void this.catalogue.refreshCatalogue();
    core.dispatch({ type: "notice", notice: passwordChangedNotice(answer.otherDevicesSignedOut) });
    return answer;
  };
}
