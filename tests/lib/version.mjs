// The program's version, read from the project's package as the program itself reads it, so the
// suites never write it again.
import { readFileSync } from "node:fs";

export const APP_VERSION = JSON.parse(
  readFileSync(new URL("../../package.json", import.meta.url), "utf8"),
).version;

/** The Stage window's title before its page has mounted. */
export const STAGE_TITLE = `Halvex Presenter ${APP_VERSION} — Stage`;
