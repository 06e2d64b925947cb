// End to end in a browser: the built front end against the development library server, signed in
// through the real screens, mirroring the catalogue behind the launch gate and keeping it across a
// reload.
import { launchChromium } from "../lib/chromium.mjs";
import { PENDING, REP, buildFrontEnd, serveStatic, startDevServer } from "../lib/dev-server.mjs";
import { freePort } from "../lib/process.mjs";
import { check, defer, expect, runSuite, settled } from "../lib/runner.mjs";

// Records, from the first paint of every page, each launch-gate percentage and each screen seen.
function watchScreens() {
  window.__seen = { gate: [], screens: [] };
  const note = () => {
    const bar = document.querySelector(".sync-gate [role=progressbar]");
    if (bar) window.__seen.gate.push(Number(bar.getAttribute("aria-valuenow")));
    const text = document.body?.textContent ?? "";
    for (const marker of [
      "Loading the portfolio…",
      "Getting this laptop ready",
      "Some of the portfolio is missing",
      "in the catalogue.",
      "Choose your password",
    ]) {
      if (text.includes(marker) && window.__seen.screens.at(-1) !== marker) {
        window.__seen.screens.push(marker);
      }
    }
  };
  new MutationObserver(note).observe(document, {
    subtree: true,
    childList: true,
    attributes: true,
    characterData: true,
  });
}

async function signIn(page, account) {
  await page.waitForSelector("input[type=email]");
  await page.fill("input[type=email]", account.email);
  await page.fill("#login-password", account.password);
  await page.click("button[type=submit]");
}

async function main() {
  const devPort = await freePort();
  const [, build] = await settled(
    startDevServer(devPort).then((started) => (defer(started.stop), started)),
    buildFrontEnd(`http://localhost:${devPort}`, { prefix: "halvex-e2e-build-" }).then(
      (built) => (defer(built.remove), built),
    ),
  );
  const site = await serveStatic(build.dir);
  defer(site.close);
  const origin = site.origin;
  const chromium = await launchChromium({}, { prefix: "halvex-e2e-chromium-" });
  defer(chromium.close);
  const browser = chromium.context;
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.addInitScript(watchScreens);

  await check("a first launch shows the sign-in screen", async () => {
    await page.goto(`${origin}/`);
    await page.waitForSelector("text=Sign in");
    expect((await page.title()) === "Halvex Presenter", "the page title");
  });

  await check("a wrong password comes back as the server's sentence in the banner", async () => {
    await signIn(page, { email: REP.email, password: "not-the-password" });
    const banner = await page.waitForSelector(".banner--error");
    expect((await banner.textContent()).length > 0, "an empty banner");
    await banner.click();
    await page.waitForSelector(".banner--error", { state: "detached" });
  });

  await check(
    "signing in mirrors the catalogue behind the launch gate, then opens the library",
    async () => {
      await signIn(page, REP);
      await page.waitForSelector("text=in the catalogue.", { timeout: 120_000 });
      const seen = await page.evaluate(() => window.__seen);
      expect(seen.screens.includes("Getting this laptop ready"), `screens: ${seen.screens}`);
      expect(seen.gate.length > 0 && seen.gate.at(-1) >= seen.gate[0], `gate: ${seen.gate}`);
    },
  );

  await check("a reload keeps the session and the mirror: straight to the library", async () => {
    await page.reload();
    await page.waitForSelector("text=in the catalogue.", { timeout: 60_000 });
    const seen = await page.evaluate(() => window.__seen);
    expect(!seen.screens.includes("Getting this laptop ready"), `screens: ${seen.screens}`);
  });

  await check(
    "signing out returns to the sign-in screen and stays there after a reload",
    async () => {
      await page.click("button[title='Sign out']");
      await page.waitForSelector("input[type=email]");
      await page.reload();
      await page.waitForSelector("input[type=email]");
    },
  );

  await check(
    "an account on an administrator's password gets only the first-password screen",
    async () => {
      await signIn(page, PENDING);
      await page.waitForSelector("text=Choose your password");
      const seen = await page.evaluate(() => window.__seen);
      expect(!seen.screens.includes("Getting this laptop ready"), `screens: ${seen.screens}`);
      await page.click("text=Sign in as somebody else");
      await page.waitForSelector("input[type=email]");
    },
  );

  await check("the pages raised no script errors", async () => {
    expect(errors.length === 0, errors.join("; "));
  });
}

await runSuite("e2e-browser", main);
