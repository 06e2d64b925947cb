// The request bodies this server reads, with the field rules the client is built against.
import { passwordRefusal } from "@halvex/shared/password";
import {
  AUDIENCE_FITS,
  BUDGET_BANDS,
  FACET_KEYS,
  FACET_SLUG_MAX_LENGTH,
  OBJECTIONS,
  PROJECT_STAGES,
} from "@halvex/shared/vocab";
import {
  boolean,
  email,
  integer,
  list,
  nullable,
  object,
  oneOf,
  optional,
  refine,
  text,
  withDefault,
  type Parsed,
} from "./validate";

const FACET_VALUE = text({
  min: 1,
  max: FACET_SLUG_MAX_LENGTH,
  pattern: /^[a-z0-9]+(?:-[a-z0-9]+)*$/,
  message: "A facet value is lowercase words joined by dashes",
});

export const loginBody = object({
  email: email(),
  password: text({ min: 1 }),
  deviceName: text({ min: 1, max: 120 }),
  platform: oneOf(["windows", "macos", "web"] as const),
  appVersion: optional(text({ max: 40 })),
});

export const refreshBody = object({
  refreshToken: text({ min: 1 }),
});

export const passwordChangeBody = object({
  currentPassword: text({ min: 1, message: "Enter your current password" }),
  // The rule about the person's own name and e-mail is applied where the account is known.
  newPassword: refine(text(), (value) => passwordRefusal(value)),
});

const eventBody = object({
  itemId: text({ min: 1 }),
  versionId: nullable(text()),
  runOfShowId: nullable(text()),
  startedAt: text(),
  endedAt: text(),
  dwellMs: integer(0, Number.MAX_SAFE_INTEGER),
  repRating: nullable(oneOf([1, -1] as const)),
});

export const eventsBody = object({
  events: list(eventBody, { min: 1, max: 200 }),
});

export const buyerContextBody = object({
  sector: nullable(FACET_VALUE),
  serviceLine: nullable(FACET_VALUE),
  region: nullable(FACET_VALUE),
  audience: nullable(oneOf(AUDIENCE_FITS)),
  projectStage: nullable(oneOf(PROJECT_STAGES)),
  budgetBand: nullable(oneOf(BUDGET_BANDS)),
  objections: withDefault(list(oneOf(OBJECTIONS)), () => []),
  meetingMinutes: withDefault(integer(5, 480), () => 30),
});

export const suggestBody = object({
  context: buyerContextBody,
  maxPerServiceLine: optional(integer(1, 10)),
  uniqueClients: optional(boolean()),
});

export const facetChangeBody = object({
  facet: oneOf(FACET_KEYS),
  value: text({ min: 1, max: 200 }),
});

export type LoginBody = Parsed<typeof loginBody>;
export type PasswordChangeBody = Parsed<typeof passwordChangeBody>;
export type EventsBody = Parsed<typeof eventsBody>;
export type SuggestBody = Parsed<typeof suggestBody>;
export type BuyerContextBody = Parsed<typeof buyerContextBody>;
