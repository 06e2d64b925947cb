import { describe, expect, it } from "vitest";
import { passwordRefusal } from "./password";
import {
  addPersonSchema,
  buyerContextSchema,
  eventsRequestSchema,
  FACET_VALUE_REFUSAL,
  itemChangeSchema,
  loginRequestSchema,
  newItemSchema,
  passwordChangeSchema,
  runOfShowSlotSchema,
  text,
  object,
  uploadTicketSchema,
  type Schema,
} from "./schemas";

const GOOD_PASSWORD = "Violet-Harbour-29";
const event = {
  itemId: "i",
  startedAt: "2026-01-01T10:00:00Z",
  endedAt: "2026-01-01T10:00:02Z",
  dwellMs: 2000,
};

describe("request rules", () => {
  it.each<[string, Schema<unknown>, unknown, Array<[string, string]>]>([
    [
      "sign-in with a bad address and no device name",
      loginRequestSchema,
      { email: "nope", password: "x", deviceName: "", platform: "linux" },
      [
        ["email", "That is not a valid email address"],
        ["deviceName", "Required"],
        ["platform", "Must be one of: windows, macos, web"],
      ],
    ],
    [
      "password change",
      passwordChangeSchema,
      { currentPassword: "", newPassword: "short" },
      [
        ["currentPassword", "Enter your current password"],
        ["newPassword", passwordRefusal("short")!],
      ],
    ],
    ["no events", eventsRequestSchema, { events: [] }, [["events", "Must hold at least 1 entry"]]],
    [
      "an event with a negative dwell and a bad rating",
      eventsRequestSchema,
      { events: [event, { ...event, dwellMs: -1, repRating: 2 }] },
      [
        ["events.1.dwellMs", "Must be from 0 to 86400000"],
        ["events.1.repRating", "Must be one of: 1, -1"],
      ],
    ],
    [
      "events with absurd dwells",
      eventsRequestSchema,
      {
        events: [
          { ...event, dwellMs: 1e308 },
          { ...event, dwellMs: 86_400_001 },
        ],
      },
      [
        ["events.0.dwellMs", "Must be from 0 to 86400000"],
        ["events.1.dwellMs", "Must be from 0 to 86400000"],
      ],
    ],
    [
      "events whose identifiers run past any a server issues",
      eventsRequestSchema,
      {
        events: [
          { ...event, itemId: "i".repeat(65_536) },
          { ...event, versionId: "v".repeat(129), runOfShowId: "r".repeat(900_000) },
          { ...event, itemId: "i".repeat(128), versionId: "v".repeat(128) },
        ],
      },
      [
        ["events.0.itemId", "Must be at most 128 characters"],
        ["events.1.versionId", "Must be at most 128 characters"],
        ["events.1.runOfShowId", "Must be at most 128 characters"],
      ],
    ],
    [
      "a buyer context with a bad facet value and a short meeting",
      buyerContextSchema,
      { sector: "Real Estate", meetingMinutes: 4 },
      [
        ["sector", FACET_VALUE_REFUSAL],
        ["meetingMinutes", "Must be from 5 to 480"],
      ],
    ],
    [
      "tags nested in a new item",
      newItemSchema,
      { title: "T", kind: "deck", tags: { facets: { sectors: ["ok", "-bad"], years: [1999] } } },
      [
        ["tags.facets.sectors.1", FACET_VALUE_REFUSAL],
        ["tags.facets.years.0", "Must be from 2000 to 2100"],
      ],
    ],
    [
      "an upload ticket",
      uploadTicketSchema,
      {
        itemId: "i",
        versionId: "v",
        role: "poster",
        filename: "a.png",
        mime: "image/png",
        sizeBytes: 0,
        checksumSha256: "ab",
      },
      [
        ["sizeBytes", "Must be at least 1"],
        ["checksumSha256", "Must be exactly 64 hexadecimal digits"],
      ],
    ],
    [
      "a person whose password holds their own name",
      addPersonSchema,
      { email: "maria.lopez@example.com", name: "Maria Lopez", password: "Maria-Lopez-2026!" },
      [["password", passwordRefusal("Maria-Lopez-2026!", { name: "Maria Lopez" })!]],
    ],
    [
      "a person without a name",
      addPersonSchema,
      { email: "a@b.co", name: "", password: GOOD_PASSWORD },
      [["name", "A name is required"]],
    ],
    [
      "a person with a bad address and a password built on it: every field's reason at once",
      addPersonSchema,
      { email: "kimura@", name: "Al", password: "Kimura-Tidal-42" },
      [
        ["email", "That is not a valid email address"],
        ["password", "A password must not be your own name or email address"],
      ],
    ],
    [
      "absent members refused with their own sentences",
      addPersonSchema,
      { password: GOOD_PASSWORD },
      [
        ["email", "That is not a valid email address"],
        ["name", "A name is required"],
      ],
    ],
    [
      "a password change without the current password",
      passwordChangeSchema,
      { newPassword: GOOD_PASSWORD },
      [["currentPassword", "Enter your current password"]],
    ],
  ])("%s", (_name, schema, body, expected) => {
    const result = schema.parse(body);
    expect(result.ok).toBe(false);
    if (!result.ok) expect(result.details.map((d) => [d.path, d.message])).toEqual(expected);
  });

  it("fills defaults and drops members of other names", () => {
    const result = buyerContextSchema.parse({ extra: 1 });
    expect(result).toEqual({
      ok: true,
      value: {
        sector: null,
        serviceLine: null,
        audience: null,
        projectStage: null,
        region: null,
        budgetBand: null,
        objections: [],
        meetingMinutes: 30,
      },
    });
    expect(runOfShowSlotSchema.parse({ itemId: "i" })).toMatchObject({
      ok: true,
      value: { arc: "support", objective: "", timeBudgetSeconds: 180, cueInMs: null },
    });
    const change = itemChangeSchema.parse({ summary: null });
    expect(change).toEqual({ ok: true, value: { summary: null } });
    expect(
      addPersonSchema.parse({ email: "a@b.co", name: "Al", password: GOOD_PASSWORD }),
    ).toMatchObject({
      ok: true,
      value: { role: "rep" },
    });
  });

  it("counts in its sentences choose singular or plural", () => {
    const one = object({ a: text({ min: 2, max: 1 }) }).parse({ a: "" });
    const many = object({ a: text({ max: 1 }) }).parse({ a: "ab" });
    expect(one.ok || one.details[0]?.message).toBe("Must be at least 2 characters");
    expect(many.ok || many.details[0]?.message).toBe("Must be at most 1 character");
  });
});
