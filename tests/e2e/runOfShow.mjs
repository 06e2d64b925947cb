// End to end in a browser: a representative builds a run of show from the library, reorders it by
// dragging a row and with a grip's keys, describes the meeting, takes the suggested plan into the
// run of show and presents it in the cockpit and the Stage pop-up. Starts and ends on the library,
// signed in with the catalogue mirrored.
import { check, expect, same } from "../lib/runner.mjs";

const titles = (page) =>
  page.$$eval(".ros-row .ros-row__title", (nodes) => nodes.map((node) => node.textContent));

export async function runOfShowJourney(page) {
  let queued = [];

  await check("three cards queued from the library land in the run of show in order", async () => {
    const adds = page.locator('.media-card button[aria-label$=" to your run of show"]');
    for (let i = 0; i < 3; i += 1) {
      const label = await adds.nth(i).getAttribute("aria-label");
      queued.push(/^Add (.+) to your run of show$/.exec(label)[1]);
      await adds.nth(i).click();
    }
    await page.click('nav[aria-label="Sections"] button:has-text("Run of show")');
    await page.waitForSelector("text=Your run of show");
    same(await titles(page), queued, "rows");
  });

  await check(
    "a row dragged below the last lands last; Home on a grip brings it back",
    async () => {
      const rows = page.locator(".ros-row");
      const first = await rows.nth(0).locator(".ros-row__open").boundingBox();
      const last = await rows.nth(2).boundingBox();
      await page.mouse.move(first.x + 20, first.y + first.height / 2);
      await page.mouse.down();
      await page.mouse.move(first.x + 20, first.y + first.height / 2 + 8, { steps: 2 });
      await page.mouse.move(first.x + 20, last.y + last.height + 10, { steps: 5 });
      await page.mouse.up();
      same(await titles(page), [queued[1], queued[2], queued[0]], "rows after the drag");
      expect((await page.$('[role="dialog"]')) === null, "the drag opened the preview");

      await rows.nth(2).locator(".ros-row__grip").focus();
      await page.keyboard.press("Home");
      same(await titles(page), queued, "rows after Home");
      await page.keyboard.press("ArrowDown");
      same(await titles(page), [queued[1], queued[0], queued[2]], "rows after Down");
      const focused = await page.evaluate(() => document.activeElement?.getAttribute("aria-label"));
      expect(focused?.startsWith(`Reorder ${queued[0]}, position 2 of 3.`), `focus on: ${focused}`);
      const saved = await page.evaluate(
        () => JSON.parse(localStorage.getItem("halvex.presenter.state")).planned,
      );
      expect(saved.length === 3, `saved run of show: ${saved}`);
    },
  );

  let suggested = [];
  await check("the meeting described, the suggestion is taken into the run of show", async () => {
    await page.selectOption('select[aria-label="Who is in the room"]', "c-suite");
    await page.fill('input[title="Meeting length in minutes"]', "20");
    await page.click('button[aria-pressed]:has-text("Timeline")');
    await page.click('button:text-is("Suggest")');
    await page.waitForSelector(".guided__slots .slot");
    const hint = await page.textContent(".guided__actions .hint");
    expect(/^\d+ slots · \d+:\d\d of 20:00$/.test(hint), `the plan's hint: ${hint}`);
    suggested = await page.$$eval(".guided__slots .slot .slot__title", (nodes) =>
      nodes.map((node) => node.textContent),
    );
    expect(suggested.length > 0, "an empty plan");
    await page.click('button:text-is("Replace my run of show (3)")');
    same(await titles(page), suggested, "rows after taking the plan");
  });

  await check("presenting it opens the cockpit on its first item and the Stage on it", async () => {
    const popup = page.context().waitForEvent("page", { timeout: 60_000 });
    await page.click('.run-of-show__foot button:has-text("Present this run of show")');
    await page.waitForSelector(".cockpit");
    const queue = await page.$$eval(".cockpit__row-title", (nodes) =>
      nodes.map((node) => node.textContent),
    );
    same(queue, suggested, "the cockpit's queue");
    const current = await page.textContent(".cockpit__row--current .cockpit__row-title");
    expect(current === suggested[0], `on stage: ${current}`);
    // The Stage pop-up holds the first item's local copy (drawn, or waiting for its viewer).
    const stage = await popup;
    await stage.waitForSelector(".stage--on", { timeout: 60_000 });
    const shown = await stage.evaluate(() => ({
      media: document.querySelector(".stage--on img, .stage--on video, .stage--on canvas") !== null,
      text: document.body.textContent,
    }));
    expect(shown.media || shown.text.includes(suggested[0]), `the Stage shows: ${shown.text}`);
    await page.click('.cockpit button:text-is("Stop")');
    await page.waitForSelector(".cockpit", { state: "detached" });
    await page.waitForSelector("text=All work");
  });

  return { suggested };
}
