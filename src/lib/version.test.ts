import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { APP_VERSION } from "./version";

describe("program version", () => {
  it("is the host's compiled-in version", () => {
    const header = readFileSync(
      new URL("../../host/src/platform/app_config.h", import.meta.url),
      "utf8",
    );
    expect(header).toContain(`kVersion = "${APP_VERSION}"`);
    expect(APP_VERSION).toMatch(/^\d+\.\d+\.\d+$/);
  });
});
