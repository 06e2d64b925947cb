// The records of the library server's answers that the program reads, shared by the client and the
// checks its answers pass.
import type { UserRole } from "@halvex/shared/domain";

export interface SessionUser {
  id: string;
  name: string;
  email: string;
  role: UserRole;
  mustChangePassword: boolean;
}

export interface SessionDevice {
  id: string;
  name: string;
  platform: string;
}

export type DevicePlatform = "windows" | "macos" | "web";

export interface LoginResult {
  accessToken: string;
  accessTokenExpiresIn: number;
  refreshToken: string;
  device: SessionDevice;
  user: SessionUser;
}

export interface RefreshResult {
  accessToken: string;
  accessTokenExpiresIn: number;
  user: SessionUser;
}

export interface DownloadGrant {
  url: string;
  artifactId: string;
  filename: string;
  mime: string;
  sizeBytes: number;
  checksumSha256: string;
}

export interface RunOfShowSuggestionSlot {
  itemId: string;
  arc: string;
  reason: string;
}

export interface RunOfShowSuggestion {
  slots: RunOfShowSuggestionSlot[];
  notes: string[];
  totalSeconds: number;
  targetSeconds: number;
}

export interface PasswordChangeResult {
  otherDevicesSignedOut: number;
}
