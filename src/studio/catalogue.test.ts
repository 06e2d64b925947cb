import { describe, expect, it } from "vitest";
import type { VersionRef } from "@halvex/shared/domain";
import { artifact } from "@halvex/shared/fixtures.test-util";
import { fileBoxText, fileBoxWarns } from "./catalogue";

function version(artifacts: VersionRef["artifacts"]): VersionRef {
  return {
    id: "ver1",
    versionNo: 1,
    changelog: "First cut",
    isCurrent: true,
    publishedAt: null,
    artifacts,
  };
}

describe("the box of the file reps will get", () => {
  it.each([
    {
      held: null,
      playable: 0,
      text: "Nothing uploaded yet, so this cannot be published.",
      warns: false,
    },
    {
      held: version([]),
      playable: 0,
      text: "Nothing uploaded into v1 yet, so reps have nothing to play. Upload the master.",
      warns: false,
    },
    {
      held: version([artifact({ id: "a1" })]),
      playable: 0,
      text: "v1 holds 1 file and none of them playable — that upload never finished or failed. Upload the master again; reps get nothing from this one.",
      warns: true,
    },
    {
      held: version([artifact({ id: "a1" }), artifact({ id: "a2" })]),
      playable: 2,
      text: "v1 · 2 files a rep can play · First cut",
      warns: false,
    },
  ])("$text", ({ held, playable, text, warns }) => {
    expect(fileBoxText(held, playable)).toBe(text);
    expect(fileBoxWarns(held, playable)).toBe(warns);
  });
});
