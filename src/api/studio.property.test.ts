import { describe, expect, it } from "vitest";
import { forAll } from "@halvex/shared/random.test-util";
import type { Schema } from "@halvex/shared/schemas";
import { boardRows, boardStats, describeConversion, failedUploadsBanner } from "../studio/board";
import {
  catalogueHead,
  fileBoxText,
  fileBoxWarns,
  narrowItems,
  playableCount,
} from "../studio/catalogue";
import { removedNotice, resetNotice } from "../studio/team";
import { suggestionSchema } from "./answers";
import {
  archivedSchema,
  committedSchema,
  invitedSchema,
  newItemAnswerSchema,
  newVersionAnswerSchema,
  passwordResetAnswerSchema,
  purgeResultSchema,
  removedUserSchema,
  savedItemSchema,
  studioBoardSchema,
  studioItemDetailSchema,
  studioItemListSchema,
  uploadTicketAnswerSchema,
  usersSchema,
  type StudioBoard,
  type StudioItemDetail,
  type StudioItemList,
} from "./studio-records";
import { STUDIO_ANSWERS } from "./studio.fixture";

const NOW = Date.parse("2026-12-13T08:00:00.000Z");

// What the screens do with an answer they were given; none of it may throw on a checked answer.
const USE: Record<string, (value: never) => void> = {
  board: (board: StudioBoard) => {
    boardStats(board);
    boardRows(board, NOW);
    failedUploadsBanner(board.processing.failed);
    for (const entry of board.derivationsInFlight) describeConversion(entry);
  },
  items: (list: StudioItemList) => {
    const shown = narrowItems(list.items, "nofile", "harbour");
    catalogueHead(list.total, list.items.length, shown.length, "nofile");
  },
  item: (detail: StudioItemDetail) => {
    const published = detail.status === "published";
    fileBoxText(detail.currentVersion, playableCount(detail), published);
    fileBoxWarns(detail.currentVersion, playableCount(detail), published);
  },
  removeUser: (removed: { name: string; devicesRemoved: number }) => removedNotice(removed),
  resetPassword: (done: { devicesSignedOut: number }) => resetNotice("Leo", done.devicesSignedOut),
};

const READERS: Array<[string, Schema<unknown>, unknown]> = [
  ["board", studioBoardSchema, STUDIO_ANSWERS.board],
  ["items", studioItemListSchema, STUDIO_ANSWERS.items],
  ["item", studioItemDetailSchema, STUDIO_ANSWERS.item],
  ["saveItem", savedItemSchema, STUDIO_ANSWERS.saveItem],
  ["archiveItem", archivedSchema, STUDIO_ANSWERS.archiveItem],
  ["purgeItem", purgeResultSchema, STUDIO_ANSWERS.purgeItem],
  ["createVersion", newVersionAnswerSchema, STUDIO_ANSWERS.createVersion],
  ["createItem", newItemAnswerSchema, STUDIO_ANSWERS.createItem],
  ["presignUpload", uploadTicketAnswerSchema, STUDIO_ANSWERS.presignUpload],
  ["commitArtifact", committedSchema, STUDIO_ANSWERS.commitArtifact],
  ["users", usersSchema, STUDIO_ANSWERS.users],
  ["invite", invitedSchema, STUDIO_ANSWERS.invite],
  ["removeUser", removedUserSchema, STUDIO_ANSWERS.removeUser],
  ["resetPassword", passwordResetAnswerSchema, STUDIO_ANSWERS.resetPassword],
  [
    "suggestion",
    suggestionSchema,
    {
      slots: [
        { itemId: "a", arc: "hook", reason: "Opens" },
        { itemId: "b", arc: "close", reason: "Ends" },
      ],
      notes: ["Short meeting"],
      totalSeconds: 600,
      targetSeconds: 1800,
    },
  ],
];

describe("a damaged studio or suggestion answer, read where it enters", () => {
  it.each(READERS)("%s takes the well-formed answer whole", (_name, schema, good) => {
    expect(schema.parse(good)).toEqual({ ok: true, value: good });
  });

  it.each(READERS)(
    "%s never throws, refuses or keeps, and what it keeps reads the same again and never breaks a screen",
    (name, schema, good) => {
      forAll(`${name} reader`, (random) => {
        const answer = random.mutate(good);
        const read = schema.parse(answer);
        if (!read.ok) {
          expect(read.details.length).toBeGreaterThan(0);
          return;
        }
        // A checked value is a record of its own kind: checking it again changes nothing.
        expect(schema.parse(read.value)).toEqual(read);
        USE[name]?.(read.value as never);
      });
    },
    60_000,
  );
});
