// The upload bench's page functions on the desktop program's own page, with a file input of its own.
import { waitFor } from "../../tests/lib/process.mjs";

/**
 * Once the sign-in screen shows, loads `script` (a page.js that build-page.ts built into the
 * program, by its path in the program's origin) on the page. Gives a call of its functions by name
 * and a way to choose a file as a person would.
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
  await waitFor("the bench's page script", () => driver.exec(`return "UploadBench" in window;`));
  const found = await driver.call("POST", `/session/${driver.session}/element`, {
    using: "css selector",
    value: "#upload-bench-file",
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
