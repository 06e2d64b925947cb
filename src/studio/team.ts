// Who may change whom on the team screen, the add form's checks and the temporary password.
import type { UserRole } from "@halvex/shared/domain";
import { passwordRefusal } from "@halvex/shared/password";
import { mayActOnRole, mayRemoveRole, ROLE_LABELS, roleWithArticle } from "@halvex/shared/roles";

interface Person {
  id: string;
  role: UserRole;
}

export function refusalFor(actor: Person | null, person: Person): string | null {
  if (!actor) return "Not signed in";
  if (actor.id === person.id) return "This is your own account — use the menu beside your name";
  if (!mayActOnRole(actor.role, person.role)) {
    return `Only a role above ${ROLE_LABELS[person.role].toLowerCase()} can change this account`;
  }
  return null;
}

export function removalRefusalFor(actor: Person | null, person: Person): string | null {
  if (!actor) return "Not signed in";
  if (actor.id === person.id) return "This is your own account";
  if (!mayRemoveRole(actor.role, person.role)) {
    return actor.role === person.role
      ? `You cannot remove another ${ROLE_LABELS[person.role].toLowerCase()}'s account. Only a role above them can.`
      : `You cannot remove the account of ${roleWithArticle(person.role, { lowercase: true })}. Only a role above them can.`;
  }
  return null;
}

export interface PersonForm {
  name: string;
  email: string;
  password: string;
  role: UserRole;
}

/** Every failing rule at once, by field. */
export function validate(form: PersonForm): Record<string, string> {
  const errors: Record<string, string> = {};
  const name = form.name.trim();
  const email = form.email.trim();
  if (name === "") errors.name = "A name is required";
  else if (name.length > 120) errors.name = "That name is too long";
  if (email === "") errors.email = "An email is required";
  else if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email) || /\s/.test(email)) {
    errors.email = "That is not a valid email address";
  }
  const refusal = passwordRefusal(form.password, { name, email });
  if (refusal !== null) errors.password = refusal;
  return errors;
}

const LOWER = "abcdefghijkmnpqrstuvwxyz";
const UPPER = "ABCDEFGHJKLMNPQRSTUVWXYZ";
const DIGITS = "23456789";
const SYMBOLS = "!#%?*";
export const PASSWORD_ALPHABETS = { LOWER, UPPER, DIGITS, SYMBOLS };

export function randomByte(): number {
  return crypto.getRandomValues(new Uint8Array(1))[0]!;
}

/**
 * A uniform whole number below `size` (at most 256). Bytes at or above the largest multiple of
 * `size` are drawn again, so no character is likelier than another.
 */
export function randomBelow(size: number, byte: () => number = randomByte): number {
  const limit = 256 - (256 % size);
  for (;;) {
    const value = byte();
    if (value < limit) return value % size;
  }
}

export function generatePassword(byte: () => number = randomByte): string {
  const draw = (alphabet: string) => alphabet[randomBelow(alphabet.length, byte)]!;
  const chars = [draw(LOWER), draw(UPPER), draw(DIGITS), draw(SYMBOLS)];
  const plain = LOWER + UPPER + DIGITS;
  while (chars.length < 15) chars.push(draw(plain));
  for (let i = chars.length - 1; i > 0; i -= 1) {
    const j = randomBelow(i + 1, byte);
    [chars[i], chars[j]] = [chars[j]!, chars[i]!];
  }
  const text = chars.join("");
  return `${text.slice(0, 5)}-${text.slice(5, 10)}-${text.slice(10)}`;
}

export function removedNotice(result: { name: string; devicesRemoved: number }): string {
  const n = result.devicesRemoved;
  const devices =
    n === 1
      ? ` ${n} laptop was signed out, so they stop working immediately.`
      : n > 1
        ? ` ${n} laptops were signed out, so they stop working immediately.`
        : " No laptop was signed in.";
  return `${result.name} is removed from the workspace.${devices} Nothing they made went with them — the catalogue kept it.`;
}

export function resetNotice(name: string, devicesSignedOut: number): string {
  const n = devicesSignedOut;
  return n > 0
    ? `New password set for ${name}. ${n} ${n === 1 ? "device" : "devices"} signed out — they sign in again with the password you give them. The app will ask them to choose their own password before anything else works.`
    : `New password set for ${name}. They need it at their next sign-in. The app will ask them to choose their own password before anything else works.`;
}

export function addHint(actor: UserRole | null, assignable: readonly UserRole[]): string {
  const base =
    "Admins see the studio in this app. Operators and reps see the library and the presenter.";
  if (actor === "super_admin") {
    return `${base} As a super admin you can add anyone except another super admin.`;
  }
  const roles = assignable.map((role) => ROLE_LABELS[role].toLowerCase()).join(" or ");
  return `${base} You can add ${roles === "" ? "nobody" : roles}.`;
}
