// What the studio's end-to-end suites share: the accounts, the files uploaded, the person added
// and the sentences the team's roads end on, and the development server's own view of it all
// through its HTTP API.
import path from "node:path";
import { ROOT } from "../lib/dev-server.mjs";
import { expect } from "../lib/runner.mjs";

export const ADMIN = {
  email: "omar@example.com",
  password: process.env.HALVEX_DEV_ADMIN_PASSWORD || "Copper-Meadow-17!",
};

const MEDIA = path.join(ROOT, "dev-server", "generated", "artifacts");
export const VIDEO_FILE = path.join(MEDIA, "clinic-source.webm");
export const DECK_FILE = path.join(MEDIA, "overview-v2.pdf");
export const VIDEO_TITLE = "Studio Walkthrough Reel";
export const DECK_TITLE = "Studio Capabilities Deck";

/** Fills in the sign-in screen and sends it, whatever it leads to. */
export async function submitSignIn(page, account) {
  await page.waitForSelector("input[type=email]");
  await page.fill("input[type=email]", account.email);
  await page.fill("#login-password", account.password);
  await page.click("button[type=submit]");
}

/** Signs in through the sign-in screen and waits for the library shell behind the launch gate. */
export async function signInAs(page, account) {
  await submitSignIn(page, account);
  await page.waitForSelector(".library", { timeout: 120_000 });
}

// The scores an administrator gives the uploaded video: both high enough for a library card to
// show them.
export const JUDGEMENT = { crowdPleaser: 5, dealCloser: 4 };
export const JUDGED_CARD_SCORES = "★ Crowd pleaser 5★ Deal closer 4";

// The representative's name on the server, and the person an administrator adds, on the temporary
// password they are given and then the one they choose.
export const REP_NAME = "Leo Brandt";
export const NEWCOMER = {
  name: "Ines Vidal",
  email: "ines.vidal@example.com",
  password: "Tidal-Ember-84?",
  chosen: "Granite-Willow-36#",
};

// The studio's generated temporary password: three groups of five, nothing easy to mishear.
export const GENERATED_PASSWORD =
  /^[a-km-zA-HJ-NP-Z2-9!#%?*]{5}(?:-[a-km-zA-HJ-NP-Z2-9!#%?*]{5}){2}$/;

// What the team panel says after each road.
export const ADDED_NOTICE =
  "Added, and the account was created. Tell them the temporary password: the app asks them to choose their own the first time they sign in, so it is worth telling them that too.";
export const resetNotice = (name, devices) =>
  `New password set for ${name}. ${devices} ${devices === 1 ? "device" : "devices"} signed out — they sign in again with the password you give them. The app will ask them to choose their own password before anything else works.`;
// A disabled account's devices are already signed out when it is removed.
export const removedNotice = (name) =>
  `${name} is removed from the workspace. No laptop was signed in. Nothing they made went with them — the catalogue kept it.`;

// The library server's sentences for a signed-out device, a closed account and an unknown one.
export const DEVICE_SIGNED_OUT = "This device was signed out. Sign in again.";
export const ACCOUNT_DISABLED =
  "This account has been disabled. Ask an administrator to restore access.";
export const NO_SUCH_ACCOUNT = "That email and password do not match an account.";

async function post(url, body) {
  const response = await fetch(url, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(body),
  });
  return { status: response.status, body: await response.json().catch(() => null) };
}

/** Signs in through the HTTP API, as one more device of the account: { status, body }. */
export function apiSignIn(origin, account) {
  return post(`${origin}/api/auth/login`, {
    email: account.email,
    password: account.password,
    deviceName: "e2e check",
    platform: "web",
  });
}

/** A device's refresh, as a program asks at every launch: { status, body }. */
export function apiRefresh(origin, refreshToken) {
  return post(`${origin}/api/auth/refresh`, { refreshToken });
}

/** Signs in through the HTTP API and hands back the session; fails unless it is accepted. */
export async function apiSession(origin, account) {
  const login = await apiSignIn(origin, account);
  expect(login.status === 200, `${account.email} could not sign in: ${JSON.stringify(login)}`);
  return {
    ...login.body,
    get: (route) =>
      fetch(`${origin}${route}`, {
        headers: { authorization: `Bearer ${login.body.accessToken}` },
      }),
  };
}

/** Expects the server to answer with this status and this sentence. */
export function expectRefusal(answer, status, sentence, what) {
  expect(
    answer.status === status && answer.body?.error === sentence,
    `${what}: ${JSON.stringify(answer)}`,
  );
}

/** The server's copy of each titled item: identifier, current version and its files. */
export async function serverItems(origin, titles) {
  const session = await apiSession(origin, ADMIN);
  const list = await session.get("/api/items?take=200").then((r) => r.json());
  const found = {};
  for (const title of titles) {
    const row = list.items.find((item) => item.title === title);
    if (!row) throw new Error(`the server holds no item called ${title}`);
    const detail = await session
      .get(`/api/items/${encodeURIComponent(row.id)}`)
      .then((r) => r.json());
    found[title] = {
      id: row.id,
      versionId: detail.currentVersion.id,
      artifacts: detail.currentVersion.artifacts,
    };
  }
  return found;
}

/** The scores the catalogue a representative syncs gives the titled item. */
export async function syncedScores(origin, account, title) {
  const session = await apiSession(origin, account);
  const manifest = await session.get("/api/sync/manifest").then((r) => r.json());
  const item = manifest.items.find((entry) => entry.title === title);
  expect(item, `${title} is not in the catalogue a representative syncs`);
  const { crowdPleaser, dealCloser } = item.tags.signals;
  return { crowdPleaser, dealCloser, session };
}

// The same words as the program's byte sizes.
function formatBytes(count) {
  const units = ["B", "KB", "MB", "GB"];
  let index = 0;
  while (index < units.length - 1 && count >= 1024 ** (index + 1)) index += 1;
  return `${index === 0 ? count : (count / 1024 ** index).toFixed(1)} ${units[index]}`;
}

/** The one notice of a start-up that deleted the titled item's local copies, `bytes` of them. */
export function purgedNotice(title, bytes) {
  return `Removed by the studio: “${title}”. ${formatBytes(bytes)} of local copies deleted.`;
}
