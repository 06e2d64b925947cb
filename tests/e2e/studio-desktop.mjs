// The studio once in the desktop program: an administrator's program creates two items, uploads a
// video and a deck into them (measured and hashed in WebKit) and publishes both; a
// representative's program mirrors them, verified on disk; the administrator deletes the deck for
// ever; the representative's program purges its copy with the notice at its next start. Then the
// administrator's program judges the video from the board and administers the team, the other
// parties checked through the library server's HTTP API.
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { REP, startDevServer } from "../lib/dev-server.mjs";
import { sleep } from "../lib/process.mjs";
import { check, defer, expect, runSuite, same } from "../lib/runner.mjs";
import { Driver, endProgram, programEnv, writeLauncher } from "../lib/webdriver.mjs";
import {
  ACCOUNT_DISABLED,
  ADDED_NOTICE,
  ADMIN,
  DECK_FILE,
  DECK_TITLE,
  DEVICE_SIGNED_OUT,
  GENERATED_PASSWORD,
  JUDGEMENT,
  NEWCOMER,
  NO_SUCH_ACCOUNT,
  REP_NAME,
  VIDEO_FILE,
  VIDEO_TITLE,
  apiRefresh,
  apiSession,
  apiSignIn,
  expectRefusal,
  purgedNotice,
  removedNotice,
  resetNotice,
  serverItems,
  syncedScores,
} from "./studio-steps.mjs";

const BIN = process.env.HALVEX_PRESENTER_BIN;
const WORK = process.env.HALVEX_E2E_WORK;
const PORT = Number(process.env.HALVEX_DEV_PORT);
const ADMIN_DIR = join(WORK, "admin");
const REP_DIR = join(WORK, "rep");
const blobsOf = (dir) => join(dir, "data", "com.halvexstudios.presenter", "blobs");

// Page helpers, defined once per page load.
const HELPERS = `
  window.__t = {
    text: () => document.body.textContent,
    button: (label, root = document) => [...root.querySelectorAll("button")].find((b) => b.textContent.trim() === label),
    field: (label) => [...document.querySelectorAll("label.field")].find((l) => l.querySelector(".field__label")?.textContent === label)?.querySelector("input"),
    row: (email) => [...document.querySelectorAll(".team-table tbody tr")].find((r) => r.textContent.includes(email)),
    set: (el, value) => {
      const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, "value").set.call(el, value);
      el.dispatchEvent(new Event("input", { bubbles: true }));
    },
  };`;

// The condition is written into the script itself: the page's policy forbids evaluating strings.
async function waitUntil(driver, condition, timeoutMs, what) {
  const found = await driver.exec(
    `${HELPERS}
     const end = Date.now() + arg;
     while (Date.now() < end) {
       if (${condition}) return true;
       await new Promise((r) => setTimeout(r, 100));
     }
     return document.body.textContent.slice(0, 400);`,
    timeoutMs,
    timeoutMs + 10_000,
  );
  expect(found === true, `${what}: the page read ${found}`);
}

const waitText = (driver, text, timeoutMs = 30_000) =>
  waitUntil(
    driver,
    `document.body.textContent.includes(${JSON.stringify(text)})`,
    timeoutMs,
    `never showed "${text}"`,
  );

// `scope` is a page expression for the element the button is in (a row, a card, the dialog).
async function press(driver, label, scope = "document") {
  const target = `((${scope}) && __t.button(${JSON.stringify(label)}, ${scope}))`;
  await waitUntil(driver, `${target} && !${target}.disabled`, 30_000, `no button ${label}`);
  await driver.exec(`${HELPERS} ${target}.click();`);
}

async function typeInto(driver, selector, value) {
  await driver.exec(`${HELPERS} __t.set(document.querySelector(arg.selector), arg.value);`, {
    selector,
    value,
  });
}

// The file chooser is answered by WebDriver: the path is typed into the file field.
async function chooseFile(driver, path) {
  const element = await driver.call("POST", `/session/${driver.session}/element`, {
    using: "css selector",
    value: "input[type=file]",
  });
  const id = Object.values(element)[0];
  await driver.call("POST", `/session/${driver.session}/element/${id}/value`, { text: path });
}

// The programs share the desktop's credential store, so another account may be signed in already:
// it is signed out first.
async function signIn(driver, account) {
  const screen = await driver.exec(
    `const end = Date.now() + 60000;
     while (Date.now() < end) {
       if (document.querySelector("input[type=email]")) return "sign-in";
       const out = document.querySelector(".library button[title='Sign out']");
       if (out) {
         if (document.querySelector(".appbar__account")?.title.startsWith(arg + " ")) return "signed-in";
         out.click();
       }
       await new Promise((r) => setTimeout(r, 200));
     }
     return document.body.textContent.slice(0, 300);`,
    account.email,
    70_000,
  );
  if (screen === "signed-in") return;
  expect(screen === "sign-in", `no sign-in screen: the page read ${screen}`);
  await typeInto(driver, "input[type=email]", account.email);
  await typeInto(driver, "#login-password", account.password);
  await driver.exec(`document.querySelector("form").requestSubmit();`);
}

// The launch gate can take the window for a moment (a published item joins this laptop's mirror),
// so the rail is pressed until the catalogue is on screen.
async function openCatalogue(driver) {
  const found = await driver.exec(
    `${HELPERS}
     const end = Date.now() + 150000;
     while (Date.now() < end) {
       if (document.querySelector(".item-editor")) __t.button("Back to the catalogue")?.click();
       else if (document.body.textContent.includes("Tagging here is what makes the filters work")) return true;
       else [...document.querySelectorAll(".rail__entry")].find((b) => b.textContent.includes("Catalogue"))?.click();
       await new Promise((r) => setTimeout(r, 250));
     }
     return document.body.textContent.slice(0, 400);`,
    null,
    160_000,
  );
  expect(found === true, `the catalogue never opened: the page read ${found}`);
}

// Presses the rail's entry until its section is on screen.
async function openSection(driver, entry, heading) {
  await waitUntil(
    driver,
    `document.querySelector("h1")?.textContent === ${JSON.stringify(heading)} ||
     void [...document.querySelectorAll(".rail__entry")].find((b) => b.textContent.includes(${JSON.stringify(entry)}))?.click()`,
    60_000,
    `${heading} never opened`,
  );
}

// The launch gate may still hold the window, or have given it back to the library's browse view:
// the catalogue is opened again and the card pressed until the item's editor is on screen.
async function openItem(driver, title) {
  const found = await driver.exec(
    `${HELPERS}
     const end = Date.now() + 150000;
     while (Date.now() < end) {
       if (document.querySelector("h1")?.textContent === arg) return true;
       const card = [...document.querySelectorAll(".studio-card")].find((c) => c.textContent.includes(arg));
       if (card) card.click();
       else if (document.querySelector(".item-editor")) __t.button("Back to the catalogue")?.click();
       else if (!document.body.textContent.includes("Tagging here is what makes the filters work"))
         [...document.querySelectorAll(".rail__entry")].find((b) => b.textContent.includes("Catalogue"))?.click();
       await new Promise((r) => setTimeout(r, 500));
     }
     return document.body.textContent.slice(0, 400);`,
    title,
    160_000,
  );
  expect(found === true, `no editor for ${title}: the page read ${found}`);
}

// Publishing puts the item onto this laptop's own mirror too: the launch gate holds the window until
// its file is here, then the library opens in its browse view. The file is awaited on disk, so that
// the gate has had its turn before the item is opened again.
async function awaitOwnCopy(origin, title) {
  const end = Date.now() + 150_000;
  for (;;) {
    const { id, versionId } = (await serverItems(origin, [title]))[title];
    const dir = blobsOf(ADMIN_DIR);
    const files = existsSync(dir) ? readdirSync(dir) : [];
    if (files.some((f) => f.startsWith(`${id}-${versionId}-`) && f.endsWith(".bin"))) return;
    expect(Date.now() < end, `${title} never reached this laptop's mirror`);
    await sleep(500);
  }
}

async function createAndUpload(driver, origin, title, file, notice) {
  await openCatalogue(driver);
  await press(driver, "Add an item");
  await typeInto(driver, "input[placeholder='e.g. Corvale Twin Towers walkthrough']", title);
  await press(driver, "Create and open");
  await waitUntil(
    driver,
    `document.querySelector("h1")?.textContent === ${JSON.stringify(title)}`,
    30_000,
    "the editor did not open",
  );
  await chooseFile(driver, file);
  await waitUntil(
    driver,
    `document.querySelector(".notice-line")?.textContent.startsWith("Uploaded as")`,
    90_000,
    "no upload notice",
  );
  const text = await driver.exec(`return document.querySelector(".notice-line").textContent;`);
  expect(notice.test(text), `the notice read: ${text}`);
  await press(driver, "Publish to reps");
  await awaitOwnCopy(origin, title);
  await openItem(driver, title);
  await waitText(driver, "Live for reps · v1");
}

async function withProgram(dir, body) {
  mkdirSync(join(dir, "home"), { recursive: true });
  const driver = await Driver.start(programEnv(dir));
  defer(() => driver.stop());
  let failure;
  try {
    await driver.newSession(writeLauncher(dir, BIN), ["--automation"]);
    // Waits here run longer than WebDriver's default 30 seconds for a script.
    await driver.call("POST", `/session/${driver.session}/timeouts`, { script: 300_000 });
    await body(driver);
  } catch (error) {
    failure = error;
  }
  await endProgram(driver, dir, failure);
}

const sha = (path) => createHash("sha256").update(readFileSync(path)).digest("hex");

async function main() {
  const server = await startDevServer(PORT);
  defer(server.stop);
  let ids = null;
  // What the representative's copy of the deck takes up on disk, file and cover.
  let deckBytes = 0;

  await withProgram(ADMIN_DIR, async (driver) => {
    await check("an administrator's program creates an item and uploads a video", async () => {
      await signIn(driver, ADMIN);
      await createAndUpload(
        driver,
        server.origin,
        VIDEO_TITLE,
        VIDEO_FILE,
        /^Uploaded as a video \(0:02 · 320×180\)\. The server is encoding the 1080p version reps stream — it appears in the library when that is done\.$/,
      );
    });
    await check("a deck is counted by PDF.js in WebKit, uploaded and published", async () => {
      await createAndUpload(
        driver,
        server.origin,
        DECK_TITLE,
        DECK_FILE,
        /^Uploaded as a deck \(\d+ pages?\)\. Nothing needs converting: this file is already what a rep reads, so it is in the library now\.$/,
      );
      ids = await serverItems(server.origin, [VIDEO_TITLE, DECK_TITLE]);
      for (const [title, file] of [
        [VIDEO_TITLE, VIDEO_FILE],
        [DECK_TITLE, DECK_FILE],
      ]) {
        expect(ids[title].artifacts[0]?.checksumSha256 === sha(file), `${title}: checksum differs`);
      }
    });
  });

  await withProgram(REP_DIR, async (driver) => {
    await check("a representative's program mirrors both, verified on disk", async () => {
      expect(ids !== null, "nothing was published");
      await signIn(driver, REP);
      await waitUntil(
        driver,
        `document.querySelector(".library .rail__entry")`,
        150_000,
        "no library",
      );
      const files = readdirSync(blobsOf(REP_DIR));
      for (const title of [VIDEO_TITLE, DECK_TITLE]) {
        const { id, versionId, artifacts } = ids[title];
        const name = files.find((f) => f.startsWith(`${id}-${versionId}-`) && f.endsWith(".bin"));
        expect(name, `${title}: no file among ${files}`);
        expect(
          sha(join(blobsOf(REP_DIR), name)) === artifacts[0].checksumSha256,
          `${title}: checksum`,
        );
      }
      deckBytes = files
        .filter((f) => f.startsWith(`${ids[DECK_TITLE].id}-`))
        .reduce((sum, f) => sum + statSync(join(blobsOf(REP_DIR), f)).size, 0);
    });
  });

  await withProgram(ADMIN_DIR, async (driver) => {
    await check("the administrator deletes the deck for ever", async () => {
      await signIn(driver, ADMIN);
      await openItem(driver, DECK_TITLE);
      await press(driver, "Delete for ever");
      await typeInto(
        driver,
        'input[aria-label="Type the item\'s name to confirm deleting it for ever"]',
        DECK_TITLE,
      );
      await driver.exec(
        `[...document.querySelectorAll(".banner button")].find((b) => b.textContent === "Delete for ever").click();`,
      );
      await waitText(driver, `${DECK_TITLE} is gone: 1 version and 1 file removed from storage.`);
    });
  });

  await withProgram(REP_DIR, async (driver) => {
    await check(
      "the representative's copy is purged with the notice at the next start",
      async () => {
        expect(deckBytes > 0, "the deck was not mirrored");
        // Every notice from now on, starting with the one on screen.
        await driver.exec(`
          window.__notices = [];
          const note = () => {
            const text = document.querySelector(".snack--notice .snack__text")?.textContent;
            if (text && window.__notices.at(-1) !== text) window.__notices.push(text);
          };
          note();
          new MutationObserver(note).observe(document.body,
            { subtree: true, childList: true, characterData: true });`);
        await waitUntil(
          driver,
          `document.querySelector(".snack--notice .snack__text")`,
          120_000,
          "no notice",
        );
        // One notice, with the size: the mirror pass that follows adds none of its own.
        await waitUntil(
          driver,
          `document.querySelector(".sync-pill:not([disabled])")`,
          120_000,
          "the first pass never ended",
        );
        const notices = await driver.exec(`return window.__notices;`);
        same(notices, [purgedNotice(DECK_TITLE, deckBytes)], "the notices");
        const files = readdirSync(blobsOf(REP_DIR));
        expect(!files.some((f) => f.startsWith(`${ids[DECK_TITLE].id}-`)), `left: ${files}`);
        expect(
          files.some((f) => f.startsWith(`${ids[VIDEO_TITLE].id}-`)),
          "the video went too",
        );
      },
    );
  });

  await withProgram(ADMIN_DIR, async (driver) => {
    const dialog = `document.querySelector("[role=dialog]")`;
    const row = (email) => `__t.row(${JSON.stringify(email)})`;
    let leo = null;
    let newcomer = null;

    await check(
      "the administrator judges the video; a representative's sync carries it",
      async () => {
        await signIn(driver, ADMIN);
        await openSection(driver, "Needs attention", "Needs attention");
        await press(
          driver,
          VIDEO_TITLE,
          `document.querySelector('article[aria-label="Waiting on judgement"]')`,
        );
        await waitText(driver, "Pressing a score again clears it back to unjudged.");
        for (const [label, score] of [
          ["Crowd pleaser", JUDGEMENT.crowdPleaser],
          ["Deal closer", JUDGEMENT.dealCloser],
        ]) {
          await press(driver, String(score), `${dialog}?.querySelector('[aria-label="${label}"]')`);
        }
        await press(driver, "Save judgement", dialog);
        // The board is read again without the video.
        await waitUntil(
          driver,
          `!${dialog} && !__t.button(${JSON.stringify(VIDEO_TITLE)}, document.querySelector('article[aria-label="Waiting on judgement"]'))`,
          30_000,
          "the video stayed on the list",
        );
        const { session, ...scores } = await syncedScores(server.origin, REP, VIDEO_TITLE);
        same(scores, JUDGEMENT, "the synced scores");
        leo = session;
      },
    );

    await check("an added person must choose a password before anything else", async () => {
      await openSection(driver, "Team", "Team");
      await driver.exec(
        `${HELPERS}
         __t.set(__t.field("Name"), arg.name);
         __t.set(__t.field("Email"), arg.email);
         __t.set(document.getElementById("new-person-password"), arg.password);`,
        NEWCOMER,
      );
      await press(driver, "Add", `document.querySelector(".team-form")`);
      await waitText(driver, ADDED_NOTICE);
      await waitUntil(
        driver,
        `${row(NEWCOMER.email)}?.textContent.includes("has not chosen a password")`,
        30_000,
        "no row for the added person",
      );
      newcomer = await apiSession(server.origin, NEWCOMER);
      expect(newcomer.user.mustChangePassword === true, JSON.stringify(newcomer.user));
      const manifest = await newcomer.get("/api/sync/manifest");
      expect(manifest.status === 403, `the catalogue answered ${manifest.status}`);
    });

    await check("a reset signs the representative's devices out", async () => {
      expect(leo !== null, "the representative never signed in");
      await press(driver, "Reset password", row(REP.email));
      await waitUntil(
        driver,
        `${dialog}?.querySelector("#reset-password-value")?.value`,
        30_000,
        "no dialog",
      );
      const password = await driver.exec(
        `return document.getElementById("reset-password-value").value;`,
      );
      expect(GENERATED_PASSWORD.test(password), `a generated password read ${password}`);
      await press(driver, "Set password", dialog);
      // The representative's program and the session above.
      await waitText(driver, resetNotice(REP_NAME, 2));
      expectRefusal(
        await apiRefresh(server.origin, leo.refreshToken),
        403,
        DEVICE_SIGNED_OUT,
        "the signed-out device's refresh",
      );
      const again = await apiSignIn(server.origin, { email: REP.email, password });
      expect(again.body?.user?.mustChangePassword === true, JSON.stringify(again));
    });

    await check("a disabled, then removed account can no longer sign in", async () => {
      expect(newcomer !== null, "the person was never added");
      await press(driver, "Disable", row(NEWCOMER.email));
      await waitUntil(
        driver,
        `__t.button("Enable", ${row(NEWCOMER.email)})`,
        30_000,
        "the account was not shown disabled",
      );
      expectRefusal(
        await apiRefresh(server.origin, newcomer.refreshToken),
        403,
        ACCOUNT_DISABLED,
        "the disabled account's refresh",
      );
      expectRefusal(
        await apiSignIn(server.origin, NEWCOMER),
        403,
        ACCOUNT_DISABLED,
        "the disabled account's sign-in",
      );
      await press(driver, "Remove", row(NEWCOMER.email));
      await typeInto(
        driver,
        'input[aria-label="Type the email address to confirm removing this account"]',
        ` ${NEWCOMER.email.toUpperCase()} `,
      );
      await press(driver, "Remove for ever");
      await waitText(driver, removedNotice(NEWCOMER.name));
      await waitUntil(driver, `!${row(NEWCOMER.email)}`, 30_000, "the row stayed");
      expectRefusal(
        await apiSignIn(server.origin, NEWCOMER),
        401,
        NO_SUCH_ACCOUNT,
        "the removed account's sign-in",
      );
    });
  });
}

await runSuite("e2e-studio-desktop", main);
