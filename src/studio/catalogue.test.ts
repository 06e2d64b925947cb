import { describe, expect, it } from "vitest";
import type { VersionRef } from "@halvex/shared/domain";
import { artifact } from "@halvex/shared/fixtures.test-util";
import { emptyBoardFixture } from "../../tests/fixtures/board";
import { boardRows } from "./board";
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

const COVER_ONLY =
  "v1: no playable file uploaded yet. It holds only a cover, and a cover is not a file a rep can play. Upload the master.";

describe("the box of the file reps will get", () => {
  it.each([
    {
      held: null,
      playable: 0,
      published: false,
      text: "Nothing uploaded yet, so this cannot be published.",
      warns: false,
    },
    {
      held: null,
      playable: 0,
      published: true,
      text: "Nothing uploaded yet: it is live for reps, but they get nothing from it.",
      warns: true,
    },
    {
      held: version([]),
      playable: 0,
      published: false,
      text: "Nothing uploaded into v1 yet, so reps have nothing to play. Upload the master.",
      warns: false,
    },
    {
      held: version([artifact({ id: "t1", role: "thumbnail" })]),
      playable: 0,
      published: true,
      text: COVER_ONLY,
      warns: true,
    },
    {
      held: version([
        artifact({ id: "t1", role: "thumbnail" }),
        artifact({ id: "p1", role: "poster" }),
      ]),
      playable: 0,
      published: false,
      text: "v1: no playable file uploaded yet. It holds only 2 covers, and a cover is not a file a rep can play. Upload the master.",
      warns: true,
    },
    {
      // A server that lists an upload it never saw committed.
      held: version([artifact({ id: "a1" })]),
      playable: 0,
      published: false,
      text: "v1 holds 1 file and none of them playable — that upload never finished or failed. Upload the master again; reps get nothing from this one.",
      warns: true,
    },
    {
      held: version([artifact({ id: "a1" }), artifact({ id: "a2" })]),
      playable: 2,
      published: true,
      text: "v1 · 2 files a rep can play · First cut",
      warns: false,
    },
  ])("$text", ({ held, playable, published, text, warns }) => {
    expect(fileBoxText(held, playable, published)).toBe(text);
    expect(fileBoxWarns(held, playable, published)).toBe(warns);
  });

  it("says of an item with only its cover what the board says of it", () => {
    const board = emptyBoardFixture();
    board.unplayable = [
      { id: "itm-m", title: "Trailer", kind: "video", reason: "no-upload", filename: null },
    ];
    const [row] = boardRows(board).unplayable;
    expect(row!.meta).toBe("video · no playable file uploaded yet");
    expect(COVER_ONLY).toContain(row!.meta.split(" · ")[1]);
  });
});
