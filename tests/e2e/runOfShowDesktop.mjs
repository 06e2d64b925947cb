// The run-of-show road in the desktop program: queue three cards, reorder them by dragging a row
// (WebDriver pointer actions) and with a grip's Home key, describe the meeting, take the guided
// suggestion into the run of show and present it, ending on the Stage window showing its first
// item. Starts and ends on the library, signed in with the catalogue mirrored.
import { waitFor } from "../lib/process.mjs";
import { check, expect, same } from "../lib/runner.mjs";
import { windowsNamed } from "../desktop/x11.mjs";
import { STAGE_TITLE } from "../lib/version.mjs";

const STAGE_LOADED = `${STAGE_TITLE} — app loaded`;

const rowTitles = (driver) =>
  driver.exec(
    `return [...document.querySelectorAll(".ros-row .ros-row__title")].map((n) => n.textContent);`,
  );

// Clicks the first enabled button whose text or accessible name is exactly `text`, inside `scope`.
function click(driver, text, scope = "body") {
  return driver.exec(
    `const root = document.querySelector(arg.scope);
     const button = [...(root?.querySelectorAll("button") ?? [])].find(
       (b) => (b.textContent === arg.text || b.getAttribute("aria-label") === arg.text) && !b.disabled);
     if (!button) throw new Error("no button " + arg.text + " in " + arg.scope);
     button.click();`,
    { text, scope },
  );
}

function clickRail(driver, label) {
  return driver.exec(
    `const entry = [...document.querySelectorAll(".rail .rail__entry")].find(
       (b) => b.querySelector(".rail__label")?.textContent === arg);
     if (!entry) throw new Error("no rail entry " + arg);
     entry.click();`,
    label,
  );
}

function until(driver, what, script, timeout = 60_000) {
  return waitFor(what, () => driver.exec(script), { timeout, interval: 100 });
}

function actions(driver, sequences) {
  return driver.call("POST", `/session/${driver.session}/actions`, { actions: sequences });
}

// Presses and releases one key (a WebDriver key value: "\uE011" is Home, "\uE00C" Escape).
function pressKey(driver, value) {
  return actions(driver, [
    {
      type: "key",
      id: "keyboard",
      actions: [
        { type: "keyDown", value },
        { type: "keyUp", value },
      ],
    },
  ]);
}

// Sets a form control the way typing or picking does, so the page's handlers see it.
function setControl(driver, selector, value) {
  return driver.exec(
    `const el = document.querySelector(arg.selector);
     const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, "value").set.call(el, arg.value);
     el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));`,
    { selector, value },
  );
}

// Runs `body` with the driver on the Stage window's page, then returns to the main window.
async function inStageWindow(driver, body) {
  const base = `/session/${driver.session}`;
  const main = await driver.call("GET", `${base}/window`);
  const handles = await driver.call("GET", `${base}/window/handles`);
  const other = handles.find((handle) => handle !== main);
  expect(other !== undefined, `one window to drive: ${handles}`);
  await driver.call("POST", `${base}/window`, { handle: other });
  try {
    return await body();
  } finally {
    await driver.call("POST", `${base}/window`, { handle: main });
  }
}

// Needs a signed-in library with at least three items mirrored; starts from a reloaded page and
// ends on the library with the Stage window closed.
export async function runOfShowDesktopChecks(driver) {
  const queued = [];

  await check("desktop: three cards queued from the library land in the run of show", async () => {
    // A fresh shell: no search, filter or open item left by what ran before.
    // The mark goes with the old page, so the wait below cannot be answered by the page it left.
    await driver.exec(`window.__beforeReload = true; setTimeout(() => location.reload(), 0);`);
    await waitFor(
      "the library after a reload",
      () =>
        driver
          .exec(
            `return !window.__beforeReload && document.querySelectorAll(".media-card").length >= 3 && !!document.querySelector(".rail");`,
          )
          .catch(() => false),
      { timeout: 60_000, interval: 250 },
    );
    await clickRail(driver, "Run of show");
    await until(
      driver,
      "the run-of-show panel",
      `return !!document.querySelector(".run-of-show");`,
    );
    await driver.exec(
      `[...document.querySelectorAll(".run-of-show__foot button")].find((b) => b.textContent === "Clear")?.click();`,
    );
    await clickRail(driver, "All work");
    await until(driver, "the grid", `return document.querySelectorAll(".media-card").length >= 3;`);
    const added = await driver.exec(
      `const buttons = [...document.querySelectorAll('.media-card button[aria-label$=" to your run of show"]')].slice(0, 3);
       const titles = buttons.map((b) => /^Add (.+) to your run of show$/.exec(b.getAttribute("aria-label"))[1]);
       for (const b of buttons) b.click();
       return titles;`,
    );
    queued.push(...added);
    expect(queued.length === 3, `queued: ${queued}`);
    await clickRail(driver, "Run of show");
    await until(driver, "three rows", `return document.querySelectorAll(".ros-row").length === 3;`);
    same(await rowTitles(driver), queued, "rows");
  });

  await check("desktop: a row dragged below the last lands last; Home brings it back", async () => {
    const box = await driver.exec(
      `const rows = document.querySelectorAll(".ros-row");
       rows[2].scrollIntoView({ block: "center" });
       const open = rows[0].querySelector(".ros-row__open").getBoundingClientRect();
       const last = rows[2].getBoundingClientRect();
       return { x: Math.round(open.left + 20), y: Math.round(open.top + open.height / 2),
                below: Math.round(last.bottom + 10) };`,
    );
    await actions(driver, [
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", x: box.x, y: box.y, origin: "viewport" },
          { type: "pointerDown", button: 0 },
          { type: "pointerMove", x: box.x, y: box.y + 8, origin: "viewport", duration: 100 },
          { type: "pointerMove", x: box.x, y: box.below, origin: "viewport", duration: 200 },
          { type: "pointerUp", button: 0 },
        ],
      },
    ]);
    await until(
      driver,
      "the dragged row last",
      `return document.querySelector(".ros-row:last-child .ros-row__title")?.textContent === ${JSON.stringify(queued[0])};`,
    );
    same(await rowTitles(driver), [queued[1], queued[2], queued[0]], "rows after the drag");
    const dialog = await driver.exec(`return !!document.querySelector('[role="dialog"]');`);
    expect(!dialog, "the drag opened the preview");

    await driver.exec(`document.querySelectorAll(".ros-row .ros-row__grip")[2].focus();`);
    await pressKey(driver, "\uE011");
    await until(
      driver,
      "the row back on top",
      `return document.querySelector(".ros-row .ros-row__title")?.textContent === ${JSON.stringify(queued[0])};`,
    );
    same(await rowTitles(driver), queued, "rows after Home");
  });

  await check(
    "desktop: a row clicked shows its preview, which gives the row the focus back as it closes",
    async () => {
      const base = `/session/${driver.session}`;
      const found = await driver.call("POST", `${base}/element`, {
        using: "css selector",
        value: ".ros-row .ros-row__open",
      });
      await driver.call("POST", `${base}/element/${Object.values(found)[0]}/click`, {});
      await until(driver, "the preview", `return !!document.querySelector('[role="dialog"]');`);
      await pressKey(driver, "\uE00C");
      await until(
        driver,
        "the preview closed",
        `return !document.querySelector('[role="dialog"]');`,
      );
      const focused = await driver.exec(
        `return document.activeElement === document.querySelector(".ros-row .ros-row__open")
         || document.activeElement?.outerHTML.slice(0, 80);`,
      );
      expect(focused === true, `the focus is on: ${focused}`);
    },
  );

  let suggested = [];
  await check("desktop: the suggestion for the meeting is taken into the run of show", async () => {
    await setControl(driver, 'select[aria-label="Who is in the room"]', "c-suite");
    await setControl(driver, 'input[title="Meeting length in minutes"]', "20");
    await click(driver, "Timeline", ".guided__objections");
    await click(driver, "Suggest", ".guided__actions");
    await until(
      driver,
      "the suggested plan",
      `return document.querySelectorAll(".guided__slots .slot").length > 0;`,
    );
    suggested = await driver.exec(
      `return [...document.querySelectorAll(".guided__slots .slot__title")].map((n) => n.textContent);`,
    );
    await click(driver, "Replace my run of show (3)", ".guided__foot");
    await until(
      driver,
      "the plan in the run of show",
      `return document.querySelectorAll(".ros-row").length === ${suggested.length};`,
    );
    same(await rowTitles(driver), suggested, "rows after taking the plan");
  });

  await check("desktop: presenting it ends on the Stage window with its first item", async () => {
    await click(driver, "Present this run of show", ".run-of-show__foot");
    await until(driver, "the cockpit", `return !!document.querySelector(".cockpit");`);
    const queue = await driver.exec(
      `return [...document.querySelectorAll(".cockpit__row-title")].map((n) => n.textContent);`,
    );
    same(queue, suggested, "the cockpit's queue");
    const current = await driver.exec(
      `return document.querySelector(".cockpit__row--current .cockpit__row-title")?.textContent;`,
    );
    expect(current === suggested[0], `on stage: ${current}`);
    await waitFor(
      "the Stage window, mounted",
      async () => (await windowsNamed(STAGE_LOADED)).length > 0,
      {
        timeout: 60_000,
      },
    );
    const { value: report } = await driver.invoke("window_report", {});
    const stage = report.find((w) => w.label === "stage");
    expect(stage?.visible === true && stage.mounted === true, `stage: ${JSON.stringify(stage)}`);
    const shown = await inStageWindow(driver, () =>
      until(
        driver,
        "the first item on the Stage",
        `const on = document.querySelector(".stage--on");
         if (!on) return false;
         if (on.querySelector("img, video, canvas")) return "media";
         return document.body.textContent;`,
      ),
    );
    expect(shown === "media" || shown.includes(suggested[0]), `the Stage shows: ${shown}`);

    await click(driver, "Stop", ".cockpit");
    await waitFor(
      "the Stage window to close",
      async () => (await windowsNamed(STAGE_LOADED)).length === 0,
      {
        timeout: 60_000,
      },
    );
    await until(driver, "the library again", `return !document.querySelector(".cockpit");`);
  });
}
