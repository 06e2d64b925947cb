// Headless Chromium (Debian's) through Playwright, with a fresh profile per launch so nothing
// carries over between runs.
import { mkdtemp, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

export const CHROMIUM = process.env.CHROMIUM_PATH || "/usr/bin/chromium";

export const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];

const LAUNCH = {
  executablePath: CHROMIUM,
  headless: true,
  args: CHROMIUM_ARGS,
  // The suites close the browser themselves when interrupted.
  handleSIGINT: false,
  handleSIGTERM: false,
  handleSIGHUP: false,
};

// Resolves to { context, close }; close() shuts the browser and removes its profile.
export async function launchChromium(options = {}, { prefix = "halvex-chromium-" } = {}) {
  const profile = await mkdtemp(path.join(os.tmpdir(), prefix));
  const removeProfile = () => rm(profile, { recursive: true, force: true });
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, { ...LAUNCH, ...options });
  } catch (error) {
    await removeProfile();
    throw error;
  }
  return {
    context,
    close: async () => {
      try {
        await context.close();
      } finally {
        await removeProfile();
      }
    },
  };
}

// One browser whose contexts are separate parties (an administrator, a representative, another
// laptop of theirs): each context has storage of its own and shares nothing with the others.
// Resolves to { newContext, close }.
export async function launchBrowser(options = {}) {
  const browser = await chromium.launch({ ...LAUNCH, ...options });
  return {
    newContext: (contextOptions) => browser.newContext(contextOptions),
    close: () => browser.close(),
  };
}
