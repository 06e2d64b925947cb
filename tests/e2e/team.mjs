// The board, judging and team administration in a browser, on from the studio journey: the
// administrator judges the uploaded video from the board and the representative's library shows the
// scores after a sync; the administrator adds a person, who meets the first-password screen;
// resets the representative's password, and their other browser is signed out at its next start;
// disables, then removes the added account, whose sign-in is refused with the server's sentence.
// Each party has a browser context of its own, as it would have a laptop of its own.
import { launchBrowser } from "../lib/chromium.mjs";
import { REP } from "../lib/dev-server.mjs";
import { sleep } from "../lib/process.mjs";
import { check, defer, expect } from "../lib/runner.mjs";
import {
  ACCOUNT_DISABLED,
  ADDED_NOTICE,
  DEVICE_SIGNED_OUT,
  GENERATED_PASSWORD,
  JUDGED_CARD_SCORES,
  JUDGEMENT,
  NEWCOMER,
  NO_SUCH_ACCOUNT,
  REP_NAME,
  VIDEO_TITLE,
  removedNotice,
  resetNotice,
  signInAs,
  submitSignIn,
} from "./studio-steps.mjs";

async function openSection(page, label, heading) {
  await page.click(`.rail__entry:has-text('${label}')`);
  await page.waitForSelector(`h1:text-is("${heading}")`);
}

// Waits until the element reads exactly `expected`; fails with what it read last.
async function expectText(locator, expected, timeout = 30_000) {
  const end = Date.now() + timeout;
  let last = null;
  while (Date.now() < end) {
    last = await locator
      .first()
      .textContent({ timeout: 1000 })
      .then((text) => text.trim())
      .catch(() => null);
    if (last === expected) return;
    await sleep(100);
  }
  throw new Error(`expected "${expected}", read "${last}"`);
}

const cardOf = (page, title) =>
  page.locator(".media-card", { has: page.locator(`button[aria-label="${title}"]`) });

const personRow = (page, email) => page.locator(".team-table tbody tr", { hasText: email });

// The sign-in screen after a refusal: the server's sentence in its banner.
const signInBanner = (page, tone) => page.locator(`.auth-screen .banner--${tone}`);

/** Runs the checks; `admin` and `rep` are the studio journey's signed-in pages. */
export async function teamChecks({ origin, admin, rep, errors }) {
  const browser = await launchBrowser();
  defer(browser.close);
  const party = async () => {
    const page = await (await browser.newContext()).newPage();
    page.on("pageerror", (error) => errors.push(error.message));
    await page.goto(`${origin}/`);
    return page;
  };
  // The representative's other laptop, signed in before anything changes.
  const repOther = await party();
  let newcomer = null;

  await check("an administrator judges the uploaded video from the board", async () => {
    await signInAs(repOther, REP);
    await cardOf(rep, VIDEO_TITLE).waitFor();
    expect(
      (await cardOf(rep, VIDEO_TITLE).locator(".media-card__scores").count()) === 0,
      "the library showed scores before anybody judged the video",
    );
    await openSection(admin, "Needs attention", "Needs attention");
    const waiting = admin.locator('article[aria-label="Waiting on judgement"]');
    const row = waiting.getByRole("button", { name: VIDEO_TITLE, exact: true });
    // The whole row takes the press: its "Judge" badge opens the dialog as the title does.
    const title = admin.getByRole("button", { name: VIDEO_TITLE, exact: true });
    await waiting.locator(".board-row", { has: title }).locator(".badge").click();
    const dialog = admin.getByRole("dialog", { name: "Judge this item" });
    await dialog.getByText("Pressing a score again clears it back to unjudged.").waitFor();
    // Nothing is judged yet, so nothing reads as saved.
    const save = dialog.locator(".dialog__actions .btn:not(.btn--ghost)");
    await expectText(save, "Save judgement");
    expect(await save.isDisabled(), "the save button took a press before any score changed");
    for (const [label, score] of [
      ["Crowd pleaser", JUDGEMENT.crowdPleaser],
      ["Deal closer", JUDGEMENT.dealCloser],
    ]) {
      const group = dialog.getByRole("group", { name: label });
      await group.getByRole("button", { name: String(score), exact: true }).click();
      await expectText(group.locator(".hint"), `${score} / 5`);
    }
    await dialog.getByRole("button", { name: "Save judgement" }).click();
    await dialog.waitFor({ state: "detached" });
    // The board is read again and the video has left the list.
    await row.waitFor({ state: "detached" });
  });

  await check("the representative's library shows the new scores after a sync", async () => {
    await rep.click("button.sync-pill");
    const scores = cardOf(rep, VIDEO_TITLE).locator(".media-card__scores");
    await scores.waitFor({ timeout: 60_000 });
    await expectText(scores, JUDGED_CARD_SCORES);
  });

  await check("an added representative must choose a password at first sign-in", async () => {
    await openSection(admin, "Team", "Team");
    await admin.getByLabel("Name", { exact: true }).fill(NEWCOMER.name);
    // Found by its type: the refusal below joins the field's label.
    const email = admin.locator(".team-form input[type=email]");
    await email.fill(NEWCOMER.email.replace(/\.[a-z]+$/, ""));
    await admin.fill("#new-person-password", NEWCOMER.password);
    await admin.locator(".team-form select").selectOption("rep");
    const add = admin.getByRole("button", { name: "Add", exact: true });
    await add.click();
    const refusal = admin.locator(".team-form .field__error");
    await expectText(refusal, "That is not a valid email address");
    // The corrected address no longer carries the refusal.
    await email.fill(NEWCOMER.email);
    await refusal.waitFor({ state: "detached", timeout: 30_000 });
    await add.click();
    await expectText(admin.locator(".notice-line"), ADDED_NOTICE);
    await personRow(admin, NEWCOMER.email).getByText("has not chosen a password").waitFor();

    newcomer = await party();
    await submitSignIn(newcomer, NEWCOMER);
    await newcomer.getByText("Choose your password", { exact: true }).waitFor();
    await newcomer.fill("#first-password-current", NEWCOMER.password);
    await newcomer.fill("#first-password-new", NEWCOMER.chosen);
    await newcomer.fill("#first-password-again", NEWCOMER.chosen);
    await newcomer.click("text=Save and continue");
    await newcomer.waitForSelector(".library, .sync-gate", { timeout: 60_000 });
  });

  await check("a reset signs the representative's browsers out with the sentence", async () => {
    await personRow(admin, REP.email).getByRole("button", { name: "Reset password" }).click();
    const dialog = admin.getByRole("dialog", { name: "Reset a password" });
    const password = await dialog.locator("#reset-password-value").inputValue();
    expect(GENERATED_PASSWORD.test(password), `a generated password read ${password}`);
    await dialog.getByRole("button", { name: "Set password" }).click();
    await dialog.waitFor({ state: "detached" });
    // Both of the representative's browsers were signed in.
    await expectText(admin.locator(".notice-line"), resetNotice(REP_NAME, 2));

    // A running program learns it at its next request, and says so.
    await rep.click("button.sync-pill");
    await expectText(rep.locator(".snack--error .snack__text"), DEVICE_SIGNED_OUT);
    // A program's next start asks the server who the account is now.
    await repOther.reload();
    await expectText(signInBanner(repOther, "info"), DEVICE_SIGNED_OUT);
    await submitSignIn(repOther, { email: REP.email, password });
    await repOther.getByText("Choose your password", { exact: true }).waitFor();
  });

  await check("a disabled account's browser is signed out and its sign-in refused", async () => {
    const row = personRow(admin, NEWCOMER.email);
    await row.getByRole("button", { name: "Disable", exact: true }).click();
    await row.getByRole("button", { name: "Enable", exact: true }).waitFor();
    await row.getByText("disabled", { exact: true }).waitFor();

    await newcomer.reload();
    await expectText(signInBanner(newcomer, "info"), ACCOUNT_DISABLED);
    await submitSignIn(newcomer, { email: NEWCOMER.email, password: NEWCOMER.chosen });
    await expectText(signInBanner(newcomer, "error"), ACCOUNT_DISABLED);
  });

  await check("a removed account, confirmed by its address, can no longer sign in", async () => {
    await personRow(admin, NEWCOMER.email).getByRole("button", { name: "Remove" }).click();
    const confirm = admin.getByLabel("Type the email address to confirm removing this account");
    const button = admin.getByRole("button", { name: "Remove for ever" });
    await confirm.fill("ines@example.com");
    expect(await button.isDisabled(), "another address was accepted");
    await confirm.fill(`  ${NEWCOMER.email.toUpperCase()} `);
    await button.click();
    await expectText(admin.locator(".notice-line"), removedNotice(NEWCOMER.name));
    await personRow(admin, NEWCOMER.email).waitFor({ state: "detached" });

    await submitSignIn(newcomer, { email: NEWCOMER.email, password: NEWCOMER.chosen });
    await expectText(signInBanner(newcomer, "error"), NO_SUCH_ACCOUNT);
  });
}
