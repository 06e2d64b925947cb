// Request-body rules: each rule reads one value, reports refusals with their dotted path, and
// yields the value with defaults filled in. Members a rule does not name are dropped.

export interface FieldError {
  path: string;
  message: string;
}

const BAD: unique symbol = Symbol("bad");
type Bad = typeof BAD;

export interface Rule<T> {
  read(value: unknown, path: string, errors: FieldError[]): T | Bad;
  /** Present when an absent member is allowed; yields the value to use. */
  whenAbsent?: () => T;
}

export type Parsed<R> = R extends Rule<infer T> ? T : never;

export type CheckResult<T> = { ok: true; value: T } | { ok: false; details: FieldError[] };

export function check<T>(rule: Rule<T>, body: unknown): CheckResult<T> {
  const errors: FieldError[] = [];
  const value = rule.read(body, "", errors);
  if (value === BAD || errors.length > 0) {
    return { ok: false, details: errors.length > 0 ? errors : [{ path: "", message: "Invalid" }] };
  }
  return { ok: true, value };
}

function fail(errors: FieldError[], path: string, message: string): Bad {
  errors.push({ path, message });
  return BAD;
}

function join(path: string, key: string | number): string {
  return path === "" ? String(key) : `${path}.${key}`;
}

export function text(
  options: { min?: number; max?: number; pattern?: RegExp; message?: string } = {},
): Rule<string> {
  const { min = 0, max = Infinity } = options;
  return {
    read(value, path, errors) {
      if (typeof value !== "string") return fail(errors, path, options.message ?? "Expected text");
      if (value.length < min) {
        return fail(
          errors,
          path,
          options.message ?? (min === 1 ? "Required" : `Must be at least ${min} characters`),
        );
      }
      if (value.length > max) {
        return fail(errors, path, options.message ?? `Must be at most ${max} characters`);
      }
      if (options.pattern && !options.pattern.test(value)) {
        return fail(errors, path, options.message ?? "Invalid format");
      }
      return value;
    },
  };
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function email(message = "That is not a valid email address"): Rule<string> {
  return text({ min: 3, max: 320, pattern: EMAIL, message });
}

export function oneOf<const V extends string | number>(
  values: readonly V[],
  message?: string,
): Rule<V> {
  return {
    read(value, path, errors) {
      if ((values as readonly unknown[]).includes(value)) return value as V;
      return fail(errors, path, message ?? `Must be one of: ${values.join(", ")}`);
    },
  };
}

export function integer(min: number, max: number, message?: string): Rule<number> {
  return {
    read(value, path, errors) {
      if (typeof value !== "number" || !Number.isInteger(value)) {
        return fail(errors, path, message ?? "Expected a whole number");
      }
      if (value < min || value > max) {
        return fail(
          errors,
          path,
          message ??
            (max === Infinity ? `Must be at least ${min}` : `Must be from ${min} to ${max}`),
        );
      }
      return value;
    },
  };
}

export function boolean(): Rule<boolean> {
  return {
    read(value, path, errors) {
      return typeof value === "boolean" ? value : fail(errors, path, "Expected true or false");
    },
  };
}

/** Any text, checked by a function that answers its refusal or null. */
export function refine(
  base: Rule<string>,
  refusal: (value: string) => string | null,
): Rule<string> {
  return {
    read(value, path, errors) {
      const read = base.read(value, path, errors);
      if (read === BAD) return BAD;
      const message = refusal(read);
      return message === null ? read : fail(errors, path, message);
    },
  };
}

export function nullable<T>(rule: Rule<T>): Rule<T | null> {
  return {
    read(value, path, errors) {
      return value === null ? null : rule.read(value, path, errors);
    },
    whenAbsent: () => null,
  };
}

/** May be absent; then `fallback` (or nothing) stands in. */
export function optional<T>(rule: Rule<T>, fallback?: () => T): Rule<T | undefined> {
  return { read: rule.read, whenAbsent: fallback ?? (() => undefined) };
}

export function withDefault<T>(rule: Rule<T>, fallback: () => T): Rule<T> {
  return { read: rule.read, whenAbsent: fallback };
}

export function list<T>(item: Rule<T>, options: { min?: number; max?: number } = {}): Rule<T[]> {
  const { min = 0, max = Infinity } = options;
  return {
    read(value, path, errors) {
      if (!Array.isArray(value)) return fail(errors, path, "Expected a list");
      if (value.length < min) return fail(errors, path, `Must hold at least ${min}`);
      if (value.length > max) return fail(errors, path, `Must hold at most ${max}`);
      const out: T[] = [];
      let bad = false;
      value.forEach((entry, index) => {
        const read = item.read(entry, join(path, index), errors);
        if (read === BAD) bad = true;
        else out.push(read);
      });
      return bad ? BAD : out;
    },
  };
}

type Shape = Record<string, Rule<unknown>>;
type ShapeValue<S extends Shape> = { [K in keyof S]: Parsed<S[K]> };

export function object<S extends Shape>(shape: S): Rule<ShapeValue<S>> {
  return {
    read(value, path, errors) {
      if (typeof value !== "object" || value === null || Array.isArray(value)) {
        return fail(errors, path, "Expected an object");
      }
      const record = value as Record<string, unknown>;
      const out: Record<string, unknown> = {};
      let bad = false;
      for (const [key, rule] of Object.entries(shape)) {
        const memberPath = join(path, key);
        if (record[key] === undefined) {
          if (rule.whenAbsent) {
            const fallback = rule.whenAbsent();
            if (fallback !== undefined) out[key] = fallback;
          } else {
            bad = true;
            fail(errors, memberPath, "Required");
          }
          continue;
        }
        const read = rule.read(record[key], memberPath, errors);
        if (read === BAD) bad = true;
        else out[key] = read;
      }
      return bad ? BAD : (out as ShapeValue<S>);
    },
  };
}
