// End to end in a browser: what the client sees, at the window's default size and at its smallest.
// One typeface everywhere, no missing glyphs, the design's own controls in place of light native
// ones, every chip of the chip row within reach, dialogs that hold the focus, and the cockpit's
// blank button in its two looks. With HALVEX_SCREENSHOTS set to a folder, each screen is saved
// there as a PNG to look at.
import path from "node:path";
import { launchChromium } from "../lib/chromium.mjs";
import { buildFrontEnd, serveStatic, startDevServer } from "../lib/dev-server.mjs";
import { freePort } from "../lib/process.mjs";
import { check, defer, expect, runSuite, same, settled } from "../lib/runner.mjs";
import { ADMIN, signInAs } from "./studio-steps.mjs";

// The main window's configured size and its minimum size.
const SIZES = [
  ["default", { width: 1400, height: 900 }],
  ["smallest", { width: 1100, height: 720 }],
];

const SHOTS = process.env.HALVEX_SCREENSHOTS;

async function shot(page, name) {
  if (SHOTS) await page.screenshot({ path: path.join(SHOTS, `${name}.png`) });
}

// In the page: the characters of the matched elements' text that draw as the missing-glyph box in
// the element's own font, found by drawing each beside a code point that no font has.
function missingGlyphs(selector) {
  return (async () => {
    await document.fonts.ready;
    const canvas = document.createElement("canvas");
    canvas.width = 64;
    canvas.height = 64;
    const context = canvas.getContext("2d", { willReadFrequently: true });
    const draw = (font, text) => {
      context.clearRect(0, 0, 64, 64);
      context.font = font;
      context.fillText(text, 8, 48);
      return context.getImageData(0, 0, 64, 64).data.join();
    };
    const missing = new Set();
    for (const element of document.querySelectorAll(selector)) {
      const style = getComputedStyle(element);
      const font = `${style.fontWeight} 40px ${style.fontFamily}`;
      const unassigned = draw(font, "\u0378");
      for (const char of new Set(element.textContent.replace(/\s/g, ""))) {
        if (draw(font, char) === unassigned) missing.add(char);
      }
    }
    return [...missing];
  })();
}

// In the page: the matched elements whose text is not set in the design's typeface.
function notInManrope(selector) {
  return [...document.querySelectorAll(selector)]
    .filter((element) => !/^"?Manrope"?,/.test(getComputedStyle(element).fontFamily))
    .map((element) => `${element.tagName.toLowerCase()} "${element.textContent.trim()}"`);
}

// The chip row's buttons out of sight, by their text: the controls that open something (the
// filter panel, adding the view) as the row first shows, then the last chip once the row is
// scrolled to its end.
function chipsOutOfReach(page) {
  return page.evaluate(() => {
    const bar = document.querySelector(".chip-bar");
    const scroller = bar.querySelector(".chip-bar__scroller");
    const outside = (chip, area) => {
      const box = chip.getBoundingClientRect();
      return box.left < area.left || box.right > Math.min(area.right, window.innerWidth);
    };
    const chips = [...bar.querySelectorAll("button")];
    const controls = chips.filter((chip) => !scroller.contains(chip));
    const missing = chips
      .filter((chip) => controls.includes(chip) || chip === chips.at(-1))
      .filter((chip) => outside(chip, bar.getBoundingClientRect()));
    scroller.scrollLeft = scroller.scrollWidth;
    const last = [...scroller.querySelectorAll("button")].at(-1);
    if (outside(last, scroller.getBoundingClientRect())) missing.push(last);
    scroller.scrollLeft = 0;
    return [...new Set(missing)].map((chip) => chip.textContent);
  });
}

async function main() {
  const devPort = await freePort();
  const [, build] = await settled(
    startDevServer(devPort).then((started) => (defer(started.stop), started)),
    buildFrontEnd(`http://localhost:${devPort}`, { prefix: "halvex-looks-build-" }).then(
      (built) => (defer(built.remove), built),
    ),
  );
  const site = await serveStatic(build.dir);
  defer(site.close);
  const chromium = await launchChromium(
    { viewport: SIZES[0][1] },
    { prefix: "halvex-looks-chromium-" },
  );
  defer(chromium.close);
  const page = await chromium.context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));

  await page.goto(`${site.origin}/`);
  await page.waitForSelector("input[type=email]");
  await shot(page, "sign-in");

  await check("the wordmark is drawn from outlines, so the image needs no font", async () => {
    const svg = await (await fetch(`${site.origin}/brand/halvex-logo.svg`)).text();
    expect(!/<text[\s>]/.test(svg), "the wordmark sets its letters as text");
    expect(/<path[\s>]/.test(svg), "the wordmark has no outlines");
  });

  await signInAs(page, ADMIN);
  await page.waitForSelector(".chip-bar");

  for (const [name, size] of SIZES) {
    await check(`at the ${name} size every chip of the chip row is within reach`, async () => {
      await page.setViewportSize(size);
      await page.click(".rail >> text=All work");
      await page.waitForSelector(".chip-bar");
      await shot(page, `library-${name}`);
      same(await chipsOutOfReach(page), [], "out of reach");
      await page.click("button[title='Service line, region, who is in the room']");
      await page.waitForSelector(".filter-panel");
      await shot(page, `filter-panel-${name}`);
      await page.click(".filter-panel__actions >> text=Done");
      await page.waitForSelector(".filter-panel", { state: "detached" });
    });
  }
  await page.setViewportSize(SIZES[0][1]);

  await check("a wheel turned over an overflowing chip row moves it sideways", async () => {
    await page.setViewportSize(SIZES[1][1]);
    const scroller = page.locator(".chip-bar__scroller");
    const overflows = await scroller.evaluate((e) => e.scrollWidth > e.clientWidth);
    expect(overflows, "the chip row fits the smallest window");
    const box = await scroller.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, 200);
    await page.waitForFunction(
      () => document.querySelector(".chip-bar__scroller").scrollLeft > 0,
      null,
      { timeout: 30_000 },
    );
    await page.setViewportSize(SIZES[0][1]);
  });

  await check("the chip row, the filter panel and the adders draw every glyph", async () => {
    await page.click("button[title='Service line, region, who is in the room']");
    await page.waitForSelector(".filter-panel");
    same(
      await page.evaluate(missingGlyphs, ".chip-bar button, .filter-panel button"),
      [],
      "missing glyphs",
    );
    await page.click(".filter-panel__actions >> text=Done");
    await page.click(".rail >> text=Run of show");
    await page.waitForSelector(".run-of-show__empty");
    await shot(page, "run-of-show-empty");
    same(await page.evaluate(missingGlyphs, ".run-of-show__empty"), [], "missing glyphs");
  });

  await check("the filter panel's selects look like the design's inputs", async () => {
    await page.click(".rail >> text=All work");
    await page.click("button[title='Service line, region, who is in the room']");
    const looks = await page.evaluate(() => {
      const select = document.querySelector(".filter-panel select");
      const s = getComputedStyle(select);
      return {
        appearance: s.appearance,
        background: s.backgroundColor,
        border: s.borderTopColor,
        optionBackground: getComputedStyle(select.options[0]).backgroundColor,
      };
    });
    // The raised surface with the strong border, as every input.
    same(looks.appearance, "none", "the select's appearance");
    same(looks.background, "rgb(4, 14, 28)", "the select's background");
    same(looks.border, "rgba(229, 239, 255, 0.24)", "the select's border");
    same(looks.optionBackground, "rgb(4, 14, 28)", "an option's background");
    await page.click(".filter-panel__actions >> text=Done");
  });

  await check("the change-password dialog keeps Tab inside and gives focus back", async () => {
    const opener = page.locator(`button[title='${ADMIN.email} — your account']`);
    await opener.click();
    await page.waitForSelector("[role=dialog]");
    await shot(page, "change-password");
    const outside = [];
    for (let i = 0; i < 12; i += 1) {
      await page.keyboard.press(i % 4 === 3 ? "Shift+Tab" : "Tab");
      const where = await page.evaluate(() =>
        document.querySelector("[role=dialog]").contains(document.activeElement)
          ? null
          : (document.activeElement?.getAttribute("title") ?? document.activeElement?.tagName),
      );
      if (where) outside.push(where);
    }
    same(outside, [], "focus outside the dialog");
    await page.keyboard.press("Escape");
    await page.waitForSelector("[role=dialog]", { state: "detached" });
    expect(
      await opener.evaluate((button) => button === document.activeElement),
      "the focus did not go back to the account button",
    );
  });

  await check("the studio's catalogue, editor and controls are set in one typeface", async () => {
    await page.click(".rail__entry:has-text('Catalogue')");
    await page.waitForSelector(".studio-card");
    await shot(page, "studio-catalogue");
    const controls = "button, input, select, textarea, option";
    same(await page.evaluate(notInManrope, controls), [], "outside the typeface");
    await page.click(".studio-card >> nth=0");
    await page.waitForSelector(".item-editor");
    await shot(page, "item-editor");
    same(await page.evaluate(notInManrope, controls), [], "outside the typeface");
  });

  await check("the item editor's file field and selects are the design's, not grey", async () => {
    const looks = await page.evaluate(() => {
      const file = document.querySelector(".item-editor input[type=file]");
      const pick = getComputedStyle(file, "::file-selector-button");
      const select = document.querySelector(".item-editor select");
      const input = document.querySelector(".item-editor input:not([type=file])");
      return {
        pickBackground: pick.backgroundColor,
        pickColor: pick.color,
        selectHeight: select.getBoundingClientRect().height,
        inputHeight: input.getBoundingClientRect().height,
      };
    });
    same(looks.pickBackground, "rgba(229, 239, 255, 0.06)", "the file button's background");
    same(looks.pickColor, "rgb(229, 239, 255)", "the file button's text");
    same(looks.selectHeight, looks.inputHeight, "a select's height beside an input's");
  });

  await check("the cockpit's blank button: outlined red, then filled red", async () => {
    await page.evaluate(() => {
      window.open = () => null;
    });
    await page.click(".rail >> text=Images");
    await page.click("button.media-card__open >> nth=0");
    await page.click(".watch__actions >> text=Queue");
    await page.click(".rail >> text=Run of show");
    await page.click("text=Present this run of show");
    await page.waitForSelector(".cockpit");
    const looks = () =>
      page.$eval(".cockpit__blank", (button) => {
        const s = getComputedStyle(button);
        return { background: s.backgroundColor, border: s.borderTopColor, color: s.color };
      });
    const red = "rgb(255, 112, 137)";
    for (const [name, size] of SIZES) {
      await page.setViewportSize(size);
      await shot(page, `cockpit-${name}`);
    }
    same(await looks(), { background: "rgba(0, 0, 0, 0)", border: red, color: red }, "shown");
    await page.click(".cockpit__blank");
    await page.waitForSelector("text=Resume screen");
    await shot(page, "cockpit-blank");
    same(await looks(), { background: red, border: red, color: "rgb(255, 255, 255)" }, "blank");
    await page.click(".cockpit >> text=Stop");
    await page.waitForSelector(".cockpit", { state: "detached" });
  });

  await check("the pages raised no script errors", async () => {
    expect(errors.length === 0, errors.join("; "));
  });
}

await runSuite("e2e-browser-looks", main);
