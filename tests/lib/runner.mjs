// A tiny check runner for the suites under tests/: each check prints "ok" or "FAIL" with its
// reason, cleanups run in reverse order however the suite ends (an interrupting signal included),
// and the suite closes with "<suite>: N passed, N failed" and a non-zero exit on any failure.

const cleanups = [];
let cleaning = null;
let finishing = null;
let stopping = false;
let passed = 0;
let failed = 0;
let format = { indent: "", stackLines: Infinity };

// Registers a cleanup; cleanups run last-in first-out when the suite ends. One registered while
// the suite is already cleaning up runs at once.
export function defer(cleanup) {
  if (cleaning) {
    Promise.resolve()
      .then(cleanup)
      .catch(() => {});
    return;
  }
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
  // Once interrupted, what is left is not run (its services are being stopped).
  if (stopping) return;
  try {
    await body();
    passed += 1;
    console.log(`${format.indent}ok   ${name}`);
  } catch (error) {
    if (!stopping) fail(name, error, format.stackLines);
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

// Runs the cleanups once, however many ways the suite ends at the same time.
function cleanUp() {
  cleaning ??= (async () => {
    while (cleanups.length > 0) {
      try {
        await cleanups.pop()();
      } catch {
        // keep cleaning up
      }
    }
  })();
  return cleaning;
}

function finish(suite) {
  finishing ??= cleanUp().then(() => {
    console.log(`${suite}: ${passed} passed, ${failed} failed`);
    process.exit(failed > 0 ? 1 : 0);
  });
  return finishing;
}

// Runs the suite's body, counting an error it throws as a failed set-up, then cleans up, prints
// the closing line and exits.
export async function runSuite(suite, body, options = {}) {
  format = { ...format, ...options };
  for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
    process.on(signal, () => {
      if (stopping) return;
      stopping = true;
      fail("interrupted", `stopped by ${signal}`);
      void finish(suite);
    });
  }
  try {
    await body();
  } catch (error) {
    if (!stopping) fail("set-up", error);
  }
  await finish(suite);
}
