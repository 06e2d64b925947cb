import { describe, expect, it } from "vitest";
import { arrivalNotice } from "./watchFacts";

describe("the item page's word on a copy that is not here", () => {
  it.each([
    ["ready", null, null],
    [
      "absent",
      null,
      "Still arriving on this laptop. It will be here in a moment — everything published mirrors itself.",
    ],
    [
      "absent",
      "checksum mismatch",
      "This could not be downloaded to this laptop (checksum mismatch), so it cannot be presented yet.",
    ],
    [
      "stale",
      null,
      "The copy on this laptop is an older version. It still presents; the newer one is already on its way.",
    ],
    [
      "stale",
      "network error: timed out",
      "The copy on this laptop is an older version. It still presents, but the newer one could not be downloaded (network error: timed out).",
    ],
  ] as const)("%s with failure %s", (playability, failure, text) => {
    expect(arrivalNotice(playability, failure)).toBe(text);
  });
});
