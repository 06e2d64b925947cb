// The upload bench's page functions in a WebKitGTK window driven by WebDriver: on the desktop
// program's own page (with a file input added), or on the bench's own page at an address.
import { waitFor } from "../../tests/lib/process.mjs";

/** Calls of the page's functions by name, and a way to choose a file in `selector` as a person would. */
async function pageCalls(driver, selector) {
  await waitFor("the bench's page script", () => driver.exec(`return "UploadBench" in window;`));
  const found = await driver.call("POST", `/session/${driver.session}/element`, {
    using: "css selector",
    value: selector,
  });
  // The element's reference is the answer's one member, whatever its key.
  const element = `/session/${driver.session}/element/${Object.values(found)[0]}`;
  return {
    call: (name, ...args) =>
      driver.exec(`return window.UploadBench[arg.name](...arg.args);`, { name, args }, 600_000),
    choose: async (path) => {
      await driver.call("POST", `${element}/clear`, {});
      await driver.call("POST", `${element}/value`, { text: path });
    },
  };
}

/**
 * Once the sign-in screen shows, loads `script` (a page.js that build-page.ts built into the
 * program, by its path in the program's origin) on the page.
 */
export async function benchPage(driver, script = "/bench/upload/page.js") {
  await waitFor("the sign-in screen", () =>
    driver.exec(`return !!document.querySelector("input[type=email]");`),
  );
  await driver.exec(
    `const script = document.createElement("script");
     script.type = "module";
     script.src = arg;
     document.head.append(script);
     const input = document.createElement("input");
     input.type = "file";
     input.id = "upload-bench-file";
     document.body.prepend(input);`,
    script,
  );
  return pageCalls(driver, "#upload-bench-file");
}

/** The bench's own page (its index.html, which has a file input) at `url`. */
export async function benchPageAt(driver, url) {
  await driver.call("POST", `/session/${driver.session}/url`, { url });
  return pageCalls(driver, "input[type=file]");
}
