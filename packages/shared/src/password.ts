// The password policy the forms tick off and the library server enforces with the same sentences.

export const PASSWORD_MIN_LENGTH = 12;
export const PASSWORD_MAX_LENGTH = 200;

/** In the order the checks run. */
export const PASSWORD_RULES = [
  "length",
  "ceiling",
  "lower",
  "upper",
  "digit",
  "symbol",
  "personal",
  "common",
] as const;
export type PasswordRule = (typeof PASSWORD_RULES)[number];

export interface PasswordCheck {
  id: PasswordRule;
  label: string;
  met: boolean;
}

/** Whose password it is, when known. */
export interface PasswordOwner {
  email?: string | null;
  name?: string | null;
}

// What guessing dictionaries try first, then this product's own words (what a temporary password
// tends to become). Matched as prefixes after flattening.
export const PASSWORD_BLOCKLIST: readonly string[] = [
  "password",
  "password1",
  "password123",
  "passw0rd",
  "p@ssw0rd",
  "123456",
  "12345678",
  "123456789",
  "1234567890",
  "111111",
  "000000",
  "qwerty",
  "qwertyuiop",
  "asdfghjkl",
  "zxcvbnm",
  "admin",
  "administrator",
  "letmein",
  "welcome",
  "iloveyou",
  "monkey",
  "dragon",
  "sunshine",
  "football",
  "trustno1",
  "abc123",
  "halvex",
  "halvexstudios",
  "portfolio",
  "presenter",
];

/** Lower-cased, with everything but a-z and 0-9 removed. */
export function flatten(text: string): string {
  return text.toLowerCase().replace(/[^a-z0-9]/g, "");
}

export const BLOCKED: readonly string[] = PASSWORD_BLOCKLIST.map(flatten);

const LABELS: Readonly<Record<PasswordRule, string>> = {
  length: `At least ${PASSWORD_MIN_LENGTH} characters`,
  ceiling: `No more than ${PASSWORD_MAX_LENGTH} characters`,
  lower: "A lower-case letter",
  upper: "A capital letter",
  digit: "A number",
  symbol: "A symbol, such as ! ? # $ or %",
  personal: "Not your name or your email address",
  common: "Not one of the passwords machines try first",
};

export const REFUSALS: Readonly<Record<PasswordRule, string>> = {
  length: `A password must be at least ${PASSWORD_MIN_LENGTH} characters`,
  ceiling: `A password must be no more than ${PASSWORD_MAX_LENGTH} characters`,
  lower: "A password must include a lower-case letter",
  upper: "A password must include a capital letter",
  digit: "A password must include a number",
  symbol: "A password must include a symbol, such as ! ? # $ or %",
  personal: "A password must not be your own name or email address",
  common: "That password is one of the first a machine would try. Choose another one.",
};

/** Built on a blocked word: the flattened value starts with a flattened blocklist entry. */
export function isCommonPassword(value: string): boolean {
  const flat = flatten(value);
  if (flat === "") return false;
  return BLOCKED.some((word) => flat.startsWith(word));
}

// Short name parts never refuse: they occur inside innocent words too often.
export function containsPersonalDetails(value: string, owner: PasswordOwner): boolean {
  const haystack = value.toLowerCase();
  const email = (owner.email ?? "").toLowerCase();
  const at = email.indexOf("@");
  const localPart = at < 0 ? email : email.slice(0, at);
  if (localPart.length >= 3 && haystack.includes(localPart)) return true;

  const name = (owner.name ?? "").toLowerCase().trim();
  const flatName = flatten(name);
  if (flatName.length >= 5 && flatten(haystack).includes(flatName)) return true;

  return name.split(/[^a-z0-9]+/).some((part) => part.length >= 4 && haystack.includes(part));
}

export function passwordChecks(value: string, owner: PasswordOwner = {}): PasswordCheck[] {
  const met: Record<PasswordRule, boolean> = {
    length: value.length >= PASSWORD_MIN_LENGTH,
    ceiling: value.length <= PASSWORD_MAX_LENGTH,
    lower: /[a-z]/.test(value),
    upper: /[A-Z]/.test(value),
    digit: /[0-9]/.test(value),
    symbol: /[^A-Za-z0-9]/.test(value),
    personal: !containsPersonalDetails(value, owner),
    common: !isCommonPassword(value),
  };
  return PASSWORD_RULES.map((id) => ({ id, label: LABELS[id], met: met[id] }));
}

/** The sentence of the first rule broken, or null when the password is acceptable. */
export function passwordRefusal(value: string, owner: PasswordOwner = {}): string | null {
  const broken = passwordChecks(value, owner).find((check) => !check.met);
  return broken ? REFUSALS[broken.id] : null;
}
