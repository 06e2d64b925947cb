// The field rules of the library server's request bodies. The server parses every body with these;
// the front end only builds them and lets the server's per-field reasons come back to it.
import {
  ARTIFACT_ROLES,
  ITEM_KINDS,
  ITEM_STATUSES,
  RUN_OF_SHOW_ARCS,
  type ArtifactRole,
  type BuyerContext,
  type ItemKind,
  type ItemStatus,
  type RunOfShowArc,
  type UserRole,
} from "./domain";
import { plural } from "./format";
import { passwordRefusal } from "./password";
import { USER_ROLES } from "./roles";
import {
  AUDIENCE_FITS,
  BUDGET_BANDS,
  CLIENT_TYPES,
  DELIVERY_TYPES,
  FACET_KEYS,
  FACET_SLUG_MAX_LENGTH,
  OBJECTIONS,
  PROJECT_SCALES,
  PROJECT_STAGES,
  type AudienceFit,
  type BudgetBand,
  type ClientType,
  type DeliveryType,
  type FacetKey,
  type Objection,
  type ProjectScale,
} from "./vocab";

/** The server's failure `error` when a body breaks these rules. */
export const VALIDATION_FAILED = "Request body failed validation";

export interface FieldIssue {
  /** Dotted path into the body ("tags.facets.sectors.0"); "" for the body itself. */
  path: string;
  message: string;
}

export type Validation<T> = { ok: true; value: T } | { ok: false; details: FieldIssue[] };

const INVALID: unique symbol = Symbol("invalid");
type Checked<T> = T | typeof INVALID;

export interface Rule<T> {
  check(input: unknown, path: string, issues: FieldIssue[]): Checked<T>;
  /** Absent members take this value; a rule without one is required unless `optional`. */
  readonly fallback?: () => T;
  readonly optional?: boolean;
  /** The refusal of an absent required member, when the rule has its own sentence for "empty". */
  readonly missing?: string;
}

export interface Schema<T> extends Rule<T> {
  parse(input: unknown): Validation<T>;
}

function fail(issues: FieldIssue[], path: string, message: string): typeof INVALID {
  issues.push({ path, message });
  return INVALID;
}

function join(path: string, member: string | number): string {
  return path === "" ? String(member) : `${path}.${member}`;
}

function rule<T>(check: Rule<T>["check"]): Rule<T> {
  return { check };
}

function withMissing<T>(missing: string | undefined, check: Rule<T>["check"]): Rule<T> {
  return missing === undefined ? { check } : { check, missing };
}

// ----- building blocks

interface TextOptions {
  min?: number;
  max?: number;
  tooShort?: string;
  tooLong?: string;
}

export function text(options: TextOptions = {}): Rule<string> {
  const { min = 0, max } = options;
  const missing = min > 0 ? options.tooShort : undefined;
  return withMissing(missing, (input, path, issues) => {
    if (typeof input !== "string") return fail(issues, path, "Must be text");
    if (input.length < min) {
      return fail(
        issues,
        path,
        options.tooShort ??
          (min === 1 ? "Required" : `Must be at least ${plural(min, "character", "characters")}`),
      );
    }
    if (max !== undefined && input.length > max) {
      return fail(
        issues,
        path,
        options.tooLong ?? `Must be at most ${plural(max, "character", "characters")}`,
      );
    }
    return input;
  });
}

export function integer(min?: number, max?: number): Rule<number> {
  return rule((input, path, issues) => {
    if (typeof input !== "number" || !Number.isInteger(input)) {
      return fail(issues, path, "Must be a whole number");
    }
    if ((min !== undefined && input < min) || (max !== undefined && input > max)) {
      const range =
        max === undefined
          ? `at least ${min}`
          : min === undefined
            ? `at most ${max}`
            : `from ${min} to ${max}`;
      return fail(issues, path, `Must be ${range}`);
    }
    return input;
  });
}

/** Any finite number, `min` or above. */
export function finite(min?: number): Rule<number> {
  return rule((input, path, issues) => {
    if (typeof input !== "number" || !Number.isFinite(input)) {
      return fail(issues, path, "Must be a number");
    }
    return min !== undefined && input < min ? fail(issues, path, `Must be at least ${min}`) : input;
  });
}

export function boolean(): Rule<boolean> {
  return rule((input, path, issues) =>
    typeof input === "boolean" ? input : fail(issues, path, "Must be true or false"),
  );
}

export function oneOf<const V extends string | number>(values: readonly V[]): Rule<V> {
  return rule((input, path, issues) =>
    values.includes(input as V)
      ? (input as V)
      : fail(issues, path, `Must be one of: ${values.join(", ")}`),
  );
}

export function nullable<T>(inner: Rule<T>): Rule<T | null> {
  return rule((input, path, issues) => (input === null ? null : inner.check(input, path, issues)));
}

export function withDefault<T>(inner: Rule<T>, value: () => T): Rule<T> {
  return { check: inner.check, fallback: value };
}

export function optional<T>(inner: Rule<T>): Rule<T | undefined> {
  return { check: inner.check, optional: true };
}

export function list<T>(item: Rule<T>, min = 0, max?: number): Rule<T[]> {
  return rule((input, path, issues) => {
    if (!Array.isArray(input)) return fail(issues, path, "Must be a list");
    if (input.length < min) {
      return fail(issues, path, `Must hold at least ${plural(min, "entry", "entries")}`);
    }
    if (max !== undefined && input.length > max) {
      return fail(issues, path, `Must hold at most ${plural(max, "entry", "entries")}`);
    }
    const out: T[] = [];
    let valid = true;
    input.forEach((entry, i) => {
      const value = item.check(entry, join(path, i), issues);
      if (value === INVALID) valid = false;
      else out.push(value);
    });
    return valid ? out : INVALID;
  });
}

/**
 * A list read from outside: an entry its rule refuses is dropped and the rest are kept, so one bad
 * record never costs the others. Only a value that is not a list is refused.
 */
export function keptEntries<T>(item: Rule<T>): Rule<T[]> {
  return rule((input, path, issues) => {
    if (!Array.isArray(input)) return fail(issues, path, "Must be a list");
    const out: T[] = [];
    input.forEach((entry, i) => {
      const value = item.check(entry, join(path, i), []);
      if (value !== INVALID) out.push(value);
    });
    return out;
  });
}

type Shape = Record<string, Rule<unknown>>;
type Output<S extends Shape> = { [K in keyof S]: S[K] extends Rule<infer T> ? T : never };

/**
 * Members of other names are dropped; absent members take their default or are refused. `refine`
 * runs after the members, also when some were refused, so every field's reason comes back at once.
 */
export function object<S extends Shape>(
  shape: S,
  refine?: (
    value: Partial<Output<S>>,
    issues: FieldIssue[],
    path: string,
    source: Readonly<Record<string, unknown>>,
  ) => void,
): Schema<Output<S>> {
  const check: Rule<Output<S>>["check"] = (input, path, issues) => {
    if (typeof input !== "object" || input === null || Array.isArray(input)) {
      return fail(issues, path, "Must be an object");
    }
    const source = input as Record<string, unknown>;
    const out: Record<string, unknown> = {};
    let valid = true;
    for (const [name, member] of Object.entries(shape)) {
      const memberPath = join(path, name);
      if (source[name] === undefined) {
        if (member.fallback) out[name] = member.fallback();
        else if (!member.optional) {
          valid = fail(issues, memberPath, member.missing ?? "Required") !== INVALID;
        }
        continue;
      }
      const value = member.check(source[name], memberPath, issues);
      if (value === INVALID) valid = false;
      else out[name] = value;
    }
    const before = issues.length;
    refine?.(out as Partial<Output<S>>, issues, path, source);
    return valid && issues.length === before ? (out as Output<S>) : INVALID;
  };
  return {
    check,
    parse(input) {
      const issues: FieldIssue[] = [];
      const value = check(input, "", issues);
      return value === INVALID ? { ok: false, details: issues } : { ok: true, value };
    },
  };
}

/** A partial set: every member optional, nothing defaulted. */
function partial<S extends Shape>(shape: S): Schema<Partial<Output<S>>> {
  const loose: Shape = {};
  for (const [name, member] of Object.entries(shape)) loose[name] = optional(member);
  return object(loose) as unknown as Schema<Partial<Output<S>>>;
}

// ----- field kinds of this wire

const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const FACET_VALUE_PATTERN = /^[a-z0-9]+(?:-[a-z0-9]+)*$/;
const SHA256_PATTERN = /^[0-9a-fA-F]{64}$/;

export function email(refusal = "That is not a valid email address"): Rule<string> {
  return withMissing(refusal, (input, path, issues) =>
    typeof input === "string" && input.length <= 320 && EMAIL_PATTERN.test(input)
      ? input
      : fail(issues, path, refusal),
  );
}

export const FACET_VALUE_REFUSAL = "A facet value is lowercase words joined by dashes";

export function facetValue(): Rule<string> {
  return rule((input, path, issues) =>
    typeof input === "string" &&
    input.length >= 1 &&
    input.length <= FACET_SLUG_MAX_LENGTH &&
    FACET_VALUE_PATTERN.test(input)
      ? input
      : fail(issues, path, FACET_VALUE_REFUSAL),
  );
}

/** The policy's rules that need no owner; the server applies the personal rule where it knows the account. */
export function newPassword(): Rule<string> {
  return rule((input, path, issues) => {
    if (typeof input !== "string") return fail(issues, path, "Must be text");
    const refusal = passwordRefusal(input);
    return refusal === null ? input : fail(issues, path, refusal);
  });
}

const nullText = (max: number) => withDefault(nullable(text({ max })), () => null);
const listOf = <T>(item: Rule<T>) => withDefault(list(item), () => [] as T[]);
const nullDefault = <T>(inner: Rule<T>) => withDefault(nullable(inner), () => null);

// ----- requests

export const DEVICE_PLATFORMS = ["windows", "macos", "web"] as const;

export const loginRequestSchema = object({
  email: email(),
  password: text({ min: 1 }),
  deviceName: text({ min: 1, max: 120 }),
  platform: oneOf(DEVICE_PLATFORMS),
  appVersion: optional(text({ max: 40 })),
});

export const refreshRequestSchema = object({
  refreshToken: text({ min: 1 }),
});

export const passwordChangeSchema = object({
  currentPassword: text({ min: 1, tooShort: "Enter your current password" }),
  newPassword: newPassword(),
});

/** No item is shown in one sitting for more than a day; a longer dwell is a broken clock. */
export const MAX_DWELL_MS = 24 * 60 * 60 * 1000;

/** An ISO-8601 time, with a fraction and an offset, fits with room to spare. */
const TIME_MAX_LENGTH = 40;

/** The identifiers a library server issues are some 30 characters; room to spare, and a bound. */
const EVENT_ID_MAX_LENGTH = 128;

export const presentationEventSchema = object({
  itemId: text({ min: 1, max: EVENT_ID_MAX_LENGTH }),
  versionId: nullDefault(text({ max: EVENT_ID_MAX_LENGTH })),
  runOfShowId: nullDefault(text({ max: EVENT_ID_MAX_LENGTH })),
  startedAt: text({ max: TIME_MAX_LENGTH }),
  endedAt: text({ max: TIME_MAX_LENGTH }),
  dwellMs: integer(0, MAX_DWELL_MS),
  repRating: nullDefault(oneOf([1, -1] as const)),
});

export const eventsRequestSchema = object({
  events: list(presentationEventSchema, 1, 200),
});

export const buyerContextSchema: Schema<BuyerContext> = object({
  sector: nullDefault(facetValue()),
  serviceLine: nullDefault(facetValue()),
  audience: nullDefault(oneOf(AUDIENCE_FITS)),
  projectStage: nullDefault(oneOf(PROJECT_STAGES)),
  region: nullDefault(facetValue()),
  budgetBand: nullDefault(oneOf(BUDGET_BANDS)),
  objections: listOf(oneOf(OBJECTIONS)),
  meetingMinutes: withDefault(integer(5, 480), () => 30),
});

export const suggestRequestSchema = object({
  context: buyerContextSchema,
  maxPerServiceLine: optional(integer(1, 10)),
  uniqueClients: optional(boolean()),
});

const facetsShape = {
  sectors: listOf(facetValue()),
  serviceLines: listOf(facetValue()),
  regions: listOf(facetValue()),
  deliveryTypes: listOf<DeliveryType>(oneOf(DELIVERY_TYPES)),
  projectScales: listOf<ProjectScale>(oneOf(PROJECT_SCALES)),
  clientTypes: listOf<ClientType>(oneOf(CLIENT_TYPES)),
  years: listOf(integer(2000, 2100)),
};

const score = () => nullDefault(integer(1, 5));

const signalsShape = {
  crowdPleaser: score(),
  dealCloser: score(),
  wowFactor: score(),
  technicalDepth: score(),
  audienceFit: listOf<AudienceFit>(oneOf(AUDIENCE_FITS)),
  answersObjection: listOf<Objection>(oneOf(OBJECTIONS)),
  budgetBand: listOf<BudgetBand>(oneOf(BUDGET_BANDS)),
  showWhen: nullText(280),
  avoidWhen: nullText(280),
};

export const itemFacetsSchema = object(facetsShape);
export const itemSignalsSchema = object(signalsShape);

export const itemTagsSchema = object({
  facets: withDefault(itemFacetsSchema, () => itemFacetsSchema.check({}, "", []) as never),
  signals: withDefault(itemSignalsSchema, () => itemSignalsSchema.check({}, "", []) as never),
});

export const newItemSchema = object({
  title: text({ min: 1, max: 200 }),
  kind: oneOf<ItemKind>(ITEM_KINDS),
  summary: nullText(2000),
  clientName: nullText(200),
  tags: optional(itemTagsSchema),
});

export const itemChangeSchema = object({
  title: optional(text({ min: 1, max: 200 })),
  summary: optional(nullable(text({ max: 2000 }))),
  clientName: optional(nullable(text({ max: 200 }))),
  status: optional(oneOf<ItemStatus>(ITEM_STATUSES)),
  tags: optional(itemTagsSchema),
});

export const newVersionSchema = object({
  changelog: text({ min: 3, max: 1000 }),
  makeCurrent: withDefault(boolean(), () => true),
  notifyReps: withDefault(boolean(), () => false),
});

export const uploadTicketSchema = object({
  itemId: text({ min: 1 }),
  versionId: text({ min: 1 }),
  role: oneOf<ArtifactRole>(ARTIFACT_ROLES),
  filename: text({ min: 1, max: 400 }),
  mime: text({ min: 3, max: 200 }),
  sizeBytes: integer(1),
  checksumSha256: rule<string>((input, path, issues) =>
    typeof input === "string" && SHA256_PATTERN.test(input)
      ? input
      : fail(issues, path, "Must be exactly 64 hexadecimal digits"),
  ),
});

export const artifactCommitSchema = object({
  artifactId: text({ min: 1 }),
  durationMs: nullDefault(integer(0)),
  width: nullDefault(integer(1)),
  height: nullDefault(integer(1)),
  pageCount: nullDefault(integer(1)),
});

export const addPersonSchema = object(
  {
    email: email(),
    name: text({
      min: 1,
      max: 120,
      tooShort: "A name is required",
      tooLong: "That name is too long",
    }),
    role: withDefault(oneOf<UserRole>(USER_ROLES), () => "rep" as UserRole),
    password: text(),
  },
  // The personal rule needs the sibling fields; it reads them as sent, so a password is judged
  // even when the address or the name beside it is refused.
  (value, issues, path, source) => {
    if (value.password === undefined) return;
    const owner = {
      email: typeof source.email === "string" ? source.email : null,
      name: typeof source.name === "string" ? source.name : null,
    };
    const refusal = passwordRefusal(value.password, owner);
    if (refusal !== null) issues.push({ path: join(path, "password"), message: refusal });
  },
);

export const passwordResetSchema = object({
  password: newPassword(),
});

export const facetChangeSchema = object({
  facet: oneOf<FacetKey>(FACET_KEYS),
  value: text({ min: 1, max: 200 }),
});

// Declared with the same machinery; no request of the app carries them.

export const bulkTagSchema = object({
  itemIds: list(text({ min: 1 }), 1),
  facets: optional(partial(facetsShape)),
  signals: optional(partial(signalsShape)),
  replace: withDefault(boolean(), () => false),
});

export const collectionSchema = object({
  title: text({ min: 1, max: 200 }),
  description: nullText(1000),
  itemIds: listOf(text()),
});

export const runOfShowSlotSchema = object({
  itemId: text({ min: 1 }),
  versionId: nullDefault(text()),
  arc: withDefault(oneOf<RunOfShowArc>(RUN_OF_SHOW_ARCS), () => "support" as RunOfShowArc),
  objective: withDefault(text({ max: 300 }), () => ""),
  note: nullText(2000),
  cueInMs: nullDefault(integer(0)),
  cueOutMs: nullDefault(integer(0)),
  timeBudgetSeconds: withDefault(integer(1), () => 180),
});

export const runOfShowSchema = object({
  title: text({ min: 1, max: 200 }),
  targetMinutes: withDefault(integer(5, 480), () => 30),
  audienceContext: buyerContextSchema,
  isTemplate: withDefault(boolean(), () => false),
  slots: listOf(runOfShowSlotSchema),
});

export type Infer<S> = S extends Schema<infer T> ? T : never;
export type LoginRequest = Infer<typeof loginRequestSchema>;
export type PasswordChangeRequest = Infer<typeof passwordChangeSchema>;
export type EventsRequest = Infer<typeof eventsRequestSchema>;
export type SuggestRequest = Infer<typeof suggestRequestSchema>;
export type NewItemRequest = Infer<typeof newItemSchema>;
export type ItemChangeRequest = Infer<typeof itemChangeSchema>;
export type NewVersionRequest = Infer<typeof newVersionSchema>;
export type UploadTicketRequest = Infer<typeof uploadTicketSchema>;
export type ArtifactCommitRequest = Infer<typeof artifactCommitSchema>;
export type AddPersonRequest = Infer<typeof addPersonSchema>;
