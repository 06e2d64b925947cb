// A tiny check runner for the suites under tests/: each check prints "ok" or "FAIL" with its
// reason, cleanups run in reverse order however the suite ends (an interrupting signal included),
// and the suite closes with "<suite>: N passed, N failed" and a non-zero exit on any failure.

const cleanups = [];
let passed = 0;
let failed = 0;
let format = { indent: "", stackLines: Infinity };

// Registers a cleanup; cleanups run last-in first-out when the suite ends.
export function defer(cleanup) {
  cleanups.push(cleanup);
}

function reason(error, stackLines) {
  const lines = String(error?.stack ?? error)
    .split("\n")
    .slice(0, stackLines);
  return lines.join(`\n${format.indent}     `);
}

// Counts a failure; a failed check shows the head of its stack, other failures all of it.
export function fail(name, error, stackLines = Infinity) {
  failed += 1;
  console.log(`${format.indent}FAIL ${name}\n${format.indent}     ${reason(error, stackLines)}`);
}

export async function check(name, body) {
  try {
    await body();
    passed += 1;
    console.log(`${format.indent}ok   ${name}`);
  } catch (error) {
    fail(name, error, format.stackLines);
  }
}

export function expect(condition, message) {
  if (!condition) throw new Error(message);
}

// Objects handed back over WebDriver keep no member order: compare with sorted keys.
export function canonical(value) {
  if (Array.isArray(value)) return value.map(canonical);
  if (value && typeof value === "object") {
    return Object.fromEntries(
      Object.keys(value)
        .sort()
        .map((k) => [k, canonical(value[k])]),
    );
  }
  return value;
}

export function same(actual, expected, what) {
  const a = JSON.stringify(canonical(actual));
  const e = JSON.stringify(canonical(expected));
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

// Waits for every step, so each can register its cleanup, then fails with the first error.
export async function settled(...steps) {
  const outcomes = await Promise.allSettled(steps);
  const failure = outcomes.find((o) => o.status === "rejected");
  if (failure) throw failure.reason;
  return outcomes.map((o) => o.value);
}

async function cleanUp() {
  while (cleanups.length > 0) {
    try {
      await cleanups.pop()();
    } catch {
      // keep cleaning up
    }
  }
}

// Runs the suite's body, counting an error it throws as a failed set-up, then cleans up, prints
// the closing line and exits.
export async function runSuite(suite, body, options = {}) {
  format = { ...format, ...options };
  let stopping = false;
  for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
    process.on(signal, async () => {
      if (stopping) return;
      stopping = true;
      fail("interrupted", `stopped by ${signal}`);
      await cleanUp();
      console.log(`${suite}: ${passed} passed, ${failed} failed`);
      process.exit(1);
    });
  }
  try {
    await body();
  } catch (error) {
    fail("set-up", error);
  } finally {
    await cleanUp();
  }
  console.log(`${suite}: ${passed} passed, ${failed} failed`);
  process.exit(failed > 0 ? 1 : 0);
}
