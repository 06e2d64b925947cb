// Driving the desktop program over WebDriver to the point of presenting, shared by the benches
// that time the Stage.
import { waitFor } from "../../tests/lib/process.mjs";

export const click = (driver, text, scope) =>
  driver.exec(
    `const button = [...document.querySelector(arg.scope).querySelectorAll("button")].find(
       (b) => (b.getAttribute("aria-label") ?? b.textContent).includes(arg.text));
     if (!button) throw new Error("no button " + arg.text);
     button.click();`,
    { text, scope },
  );

export const until = (driver, what, script) =>
  waitFor(what, () => driver.exec(script), { timeout: 180_000, interval: 200 });

/** Opens the item titled `title` from the rail's `rail` section and queues it. */
export async function queue(driver, rail, title) {
  await click(driver, rail, ".rail");
  await until(driver, title, `return !!document.querySelector('[aria-label="${title}"]');`);
  await click(driver, title, "main");
  await until(driver, "its page", `return !!document.querySelector(".watch__actions");`);
  await click(driver, "Queue", ".watch__actions");
}

/**
 * Presents the run of show and finds the Stage window, a browsing context of the same session.
 * Returns both windows' handles and a function that switches the session to one of them.
 */
export async function present(driver) {
  await click(driver, "Run of show", ".rail");
  await click(driver, "Present this run of show", "main");
  await until(driver, "the cockpit", `return !!document.querySelector(".cockpit");`);
  const main = await driver.call("GET", `/session/${driver.session}/window`);
  const stage = await waitFor("the Stage window's context", async () => {
    const handles = await driver.call("GET", `/session/${driver.session}/window/handles`);
    return handles.find((h) => h !== main);
  });
  const use = (handle) => driver.call("POST", `/session/${driver.session}/window`, { handle });
  return { main, stage, use };
}
