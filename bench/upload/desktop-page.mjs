// The upload bench's page functions on the desktop program's own page, with a file input of its own.
import { waitFor } from "../../tests/lib/process.mjs";

const INPUT = `const input = document.createElement("input");
  input.type = "file";
  input.id = "upload-bench-file";
  document.body.prepend(input);`;

/**
 * Once the sign-in screen shows, puts `script` (built by buildPageScript) on the page. Gives a call
 * of its functions by name and a way to choose a file as a person would.
 */
export async function benchPage(driver, script) {
  await waitFor("the sign-in screen", () =>
    driver.exec(`return !!document.querySelector("input[type=email]");`),
  );
  await driver.exec(`${script}\nwindow.UploadBench = UploadBench;\n${INPUT}`);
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
