import { createHash, randomBytes, randomUUID, scrypt, timingSafeEqual } from "node:crypto";
import { promisify } from "node:util";
import type { UserRole } from "@halvex/shared/domain";
import { passwordRefusal } from "@halvex/shared/password";
import type { DemoAccountSetting } from "../settings";

const scryptAsync = promisify(scrypt) as (
  password: string,
  salt: Buffer,
  keylen: number,
) => Promise<Buffer>;

export interface Account {
  id: string;
  name: string;
  email: string;
  role: UserRole;
  mustChangePassword: boolean;
  active: boolean;
  passwordSalt: Buffer;
  passwordHash: Buffer;
  createdAt: string;
  lastLoginAt: string | null;
}

/** One signed-in device: what a sign-in creates and a refresh keeps alive. */
export interface DeviceSession {
  id: string;
  accountId: string;
  name: string;
  platform: string;
  appVersion: string | null;
  createdAt: number;
  refreshTokenHash: string;
  refreshExpiresAt: number;
  revoked: boolean;
  /** Digests of the access tokens issued to this device that have not expired yet. */
  accessTokens: Set<string>;
}

/** The account as the wire shows it. */
export interface WireUser {
  id: string;
  name: string;
  email: string;
  role: UserRole;
  mustChangePassword: boolean;
}

export type Clock = () => number;

// Tokens are kept only as digests, so a dump of the server's memory holds no usable token.
function digest(token: string): string {
  return createHash("sha256").update(token).digest("hex");
}

function newToken(): string {
  return randomBytes(32).toString("base64url");
}

async function hashPassword(password: string, salt: Buffer): Promise<Buffer> {
  return scryptAsync(password, salt, 32);
}

export function wireUser(account: Account): WireUser {
  return {
    id: account.id,
    name: account.name,
    email: account.email,
    role: account.role,
    mustChangePassword: account.mustChangePassword,
  };
}

export type SignInOutcome =
  | { ok: true; account: Account; device: DeviceSession; accessToken: string; refreshToken: string }
  | { ok: false; reason: "credentials" | "disabled" };

export type RefreshOutcome =
  | { ok: true; account: Account; device: DeviceSession; accessToken: string }
  | { ok: false; reason: "unknown" | "expired" | "revoked" | "disabled" };

export type AuthOutcome =
  | { ok: true; account: Account; device: DeviceSession }
  | { ok: false; reason: "missing" | "unknown" | "expired" };

export class Accounts {
  private readonly accounts: Account[] = [];
  private readonly devices = new Map<string, DeviceSession>();
  private readonly byRefresh = new Map<string, string>();
  private readonly byAccess = new Map<string, { deviceId: string; expiresAt: number }>();
  // Compared against when the e-mail is unknown, so both failures take as long.
  private readonly decoy = { salt: randomBytes(16), hash: Buffer.alloc(32) };

  constructor(
    private readonly clock: Clock,
    private readonly ttl: { accessSeconds: number; refreshSeconds: number },
  ) {}

  static async create(
    seeds: readonly DemoAccountSetting[],
    clock: Clock,
    ttl: { accessSeconds: number; refreshSeconds: number },
  ): Promise<Accounts> {
    const accounts = new Accounts(clock, ttl);
    for (const seed of seeds) {
      const refusal = passwordRefusal(seed.password, { email: seed.email, name: seed.name });
      if (refusal !== null) {
        throw new Error(`The password configured for ${seed.email} is refused: ${refusal}`);
      }
      const salt = randomBytes(16);
      accounts.accounts.push({
        id: seed.id,
        name: seed.name,
        email: seed.email,
        role: seed.role,
        mustChangePassword: seed.mustChangePassword,
        active: true,
        passwordSalt: salt,
        passwordHash: await hashPassword(seed.password, salt),
        createdAt: new Date(clock()).toISOString(),
        lastLoginAt: null,
      });
    }
    return accounts;
  }

  get accessTtlSeconds(): number {
    return this.ttl.accessSeconds;
  }

  list(): readonly Account[] {
    return this.accounts;
  }

  byId(id: string): Account | undefined {
    return this.accounts.find((account) => account.id === id);
  }

  byEmail(email: string): Account | undefined {
    const wanted = email.trim().toLowerCase();
    return this.accounts.find((account) => account.email.toLowerCase() === wanted);
  }

  async passwordMatches(account: Account | undefined, password: string): Promise<boolean> {
    const salt = account?.passwordSalt ?? this.decoy.salt;
    const expected = account?.passwordHash ?? this.decoy.hash;
    const actual = await hashPassword(password, salt);
    return timingSafeEqual(actual, expected) && account !== undefined;
  }

  async signIn(input: {
    email: string;
    password: string;
    deviceName: string;
    platform: string;
    appVersion: string | null;
  }): Promise<SignInOutcome> {
    const account = this.byEmail(input.email);
    if (!(await this.passwordMatches(account, input.password)) || !account) {
      return { ok: false, reason: "credentials" };
    }
    if (!account.active) return { ok: false, reason: "disabled" };
    const now = this.clock();
    account.lastLoginAt = new Date(now).toISOString();
    const refreshToken = newToken();
    const device: DeviceSession = {
      id: `dev_${randomUUID()}`,
      accountId: account.id,
      name: input.deviceName,
      platform: input.platform,
      appVersion: input.appVersion,
      createdAt: now,
      refreshTokenHash: digest(refreshToken),
      refreshExpiresAt: now + this.ttl.refreshSeconds * 1000,
      revoked: false,
      accessTokens: new Set(),
    };
    this.devices.set(device.id, device);
    this.byRefresh.set(device.refreshTokenHash, device.id);
    const accessToken = this.issueAccess(device);
    return { ok: true, account, device, accessToken, refreshToken };
  }

  /**
   * A fresh access token for the device that holds this refresh token. The refresh token itself
   * stays valid until it expires or the device is signed out: the client keeps the one its
   * sign-in delivered and uses it at every launch.
   */
  refresh(refreshToken: string): RefreshOutcome {
    const deviceId = this.byRefresh.get(digest(refreshToken));
    const device = deviceId ? this.devices.get(deviceId) : undefined;
    if (!device) return { ok: false, reason: "unknown" };
    const account = this.byId(device.accountId);
    if (!account) return { ok: false, reason: "unknown" };
    // Closing an account also signs its devices out; the person is told the account is closed,
    // not merely to sign in again.
    if (!account.active) return { ok: false, reason: "disabled" };
    if (device.revoked) return { ok: false, reason: "revoked" };
    if (this.clock() >= device.refreshExpiresAt) return { ok: false, reason: "expired" };
    return { ok: true, account, device, accessToken: this.issueAccess(device) };
  }

  authenticate(authorization: string | undefined): AuthOutcome {
    const match = /^Bearer\s+(\S+)\s*$/i.exec(authorization ?? "");
    if (!match) return { ok: false, reason: "missing" };
    const issued = this.byAccess.get(digest(match[1]!));
    const device = issued ? this.devices.get(issued.deviceId) : undefined;
    const account = device ? this.byId(device.accountId) : undefined;
    if (!issued || !device || !account || device.revoked || !account.active) {
      return { ok: false, reason: "unknown" };
    }
    if (this.clock() >= issued.expiresAt) return { ok: false, reason: "expired" };
    return { ok: true, account, device };
  }

  /** Sets a new password, clears the first-password mark and signs out the other devices. */
  async changePassword(account: Account, newPassword: string, keepDeviceId: string) {
    account.passwordSalt = randomBytes(16);
    account.passwordHash = await hashPassword(newPassword, account.passwordSalt);
    account.mustChangePassword = false;
    return this.revokeDevices(account.id, keepDeviceId);
  }

  /** A new account on a password an administrator chose, so it must choose its own first. */
  async add(input: { name: string; email: string; role: UserRole; password: string }) {
    const salt = randomBytes(16);
    const account: Account = {
      id: `usr_${randomUUID()}`,
      name: input.name,
      email: input.email,
      role: input.role,
      mustChangePassword: true,
      active: true,
      passwordSalt: salt,
      passwordHash: await hashPassword(input.password, salt),
      createdAt: new Date(this.clock()).toISOString(),
      lastLoginAt: null,
    };
    this.accounts.push(account);
    return account;
  }

  /** Disabling also signs out every device, so none can refresh or call again. */
  setActive(account: Account, active: boolean): void {
    account.active = active;
    if (!active) this.revokeDevices(account.id, null);
  }

  /** An administrator's reset: the account must choose its own again and every device is out. */
  async resetPassword(account: Account, password: string): Promise<number> {
    account.passwordSalt = randomBytes(16);
    account.passwordHash = await hashPassword(password, account.passwordSalt);
    account.mustChangePassword = true;
    return this.revokeDevices(account.id, null);
  }

  /** Deletes the account and its devices; answers how many devices were still signed in. */
  remove(account: Account): number {
    const signedIn = this.revokeDevices(account.id, null);
    for (const device of [...this.devices.values()]) {
      if (device.accountId !== account.id) continue;
      this.byRefresh.delete(device.refreshTokenHash);
      this.devices.delete(device.id);
    }
    this.accounts.splice(this.accounts.indexOf(account), 1);
    return signedIn;
  }

  /** Devices that can still sync: not signed out, within their refresh time, on an active account. */
  activeDeviceCount(): number {
    const now = this.clock();
    let count = 0;
    for (const device of this.devices.values()) {
      if (device.revoked || now >= device.refreshExpiresAt) continue;
      if (this.byId(device.accountId)?.active) count += 1;
    }
    return count;
  }

  /** Signs out every device of the account except one; answers how many were signed out. */
  revokeDevices(accountId: string, exceptDeviceId: string | null): number {
    let count = 0;
    for (const device of this.devices.values()) {
      if (device.accountId !== accountId || device.id === exceptDeviceId || device.revoked)
        continue;
      this.revoke(device);
      count += 1;
    }
    return count;
  }

  private revoke(device: DeviceSession) {
    device.revoked = true;
    for (const hash of device.accessTokens) this.byAccess.delete(hash);
    device.accessTokens.clear();
  }

  private issueAccess(device: DeviceSession): string {
    const now = this.clock();
    // Forget the device's tokens that have run out, so the table does not grow without bound.
    for (const hash of device.accessTokens) {
      if ((this.byAccess.get(hash)?.expiresAt ?? 0) <= now) {
        this.byAccess.delete(hash);
        device.accessTokens.delete(hash);
      }
    }
    const token = newToken();
    const hash = digest(token);
    this.byAccess.set(hash, {
      deviceId: device.id,
      expiresAt: now + this.ttl.accessSeconds * 1000,
    });
    device.accessTokens.add(hash);
    return token;
  }
}
