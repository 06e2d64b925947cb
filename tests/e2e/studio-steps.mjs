// What the studio's end-to-end suites share: the accounts, the files uploaded, and reading the
// development server's view of the items they made.
import path from "node:path";
import { ROOT } from "../lib/dev-server.mjs";

export const ADMIN = {
  email: "omar@example.com",
  password: process.env.HALVEX_DEV_ADMIN_PASSWORD || "Copper-Meadow-17!",
};

const MEDIA = path.join(ROOT, "dev-server", "generated", "artifacts");
export const VIDEO_FILE = path.join(MEDIA, "clinic-source.webm");
export const DECK_FILE = path.join(MEDIA, "overview-v2.pdf");
export const VIDEO_TITLE = "Studio Walkthrough Reel";
export const DECK_TITLE = "Studio Capabilities Deck";

/** Signs in through the sign-in screen and waits for the library shell behind the launch gate. */
export async function signInAs(page, account) {
  await page.waitForSelector("input[type=email]");
  await page.fill("input[type=email]", account.email);
  await page.fill("#login-password", account.password);
  await page.click("button[type=submit]");
  await page.waitForSelector(".library", { timeout: 120_000 });
}

/** The server's copy of each titled item: identifier, current version and its files. */
export async function serverItems(origin, titles) {
  const login = await fetch(`${origin}/api/auth/login`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ ...ADMIN, deviceName: "e2e check", platform: "web" }),
  }).then((r) => r.json());
  const headers = { authorization: `Bearer ${login.accessToken}` };
  const list = await fetch(`${origin}/api/items?take=200`, { headers }).then((r) => r.json());
  const found = {};
  for (const title of titles) {
    const row = list.items.find((item) => item.title === title);
    if (!row) throw new Error(`the server holds no item called ${title}`);
    const detail = await fetch(`${origin}/api/items/${encodeURIComponent(row.id)}`, {
      headers,
    }).then((r) => r.json());
    found[title] = {
      id: row.id,
      versionId: detail.currentVersion.id,
      artifacts: detail.currentVersion.artifacts,
    };
  }
  return found;
}
