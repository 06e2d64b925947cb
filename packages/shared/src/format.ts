// How sizes, durations, clock times and relative times read on screen.

export { humanize } from "./vocab";

/** "1 file", "2 files"; `many` for words whose plural is not the word plus "s". */
export function plural(n: number, one: string, many = `${one}s`): string {
  return `${n} ${n === 1 ? one : many}`;
}

const BYTE_UNITS = ["B", "KB", "MB", "GB", "TB"] as const;

// The unit is chosen by comparing against whole powers of 1024 rather than by logarithms, which
// can land one unit low at exact powers on some engines.
export function formatBytes(count: number, decimals = 1): string {
  if (!Number.isFinite(count) || count <= 0) return "0 B";
  let index = 0;
  let scale = 1;
  while (index < BYTE_UNITS.length - 1 && count >= scale * 1024) {
    scale *= 1024;
    index += 1;
  }
  const value = count / scale;
  const text = index === 0 ? roundHalfUp(value, 0) : roundHalfUp(value, decimals);
  return `${text} ${BYTE_UNITS[index]}`;
}

// Division by a power of 1024 is exact, so toFixed sees the true value and rounds an exact half up.
function roundHalfUp(value: number, decimals: number): string {
  return value.toFixed(Math.max(0, Math.min(100, Math.trunc(decimals))));
}

function pad2(n: number): string {
  return n < 10 ? `0${n}` : String(n);
}

/** A count of seconds as m:ss, or with `hours` as h:mm:ss from an hour on; none below 0. */
function clockText(seconds: number, round: (n: number) => number, hours: boolean): string {
  const total = Number.isFinite(seconds) && seconds > 0 ? round(seconds) : 0;
  const wholeHours = hours ? Math.floor(total / 3600) : 0;
  const minutes = Math.floor((total - wholeHours * 3600) / 60);
  const rest = `${pad2(total % 60)}`;
  return wholeHours > 0 ? `${wholeHours}:${pad2(minutes)}:${rest}` : `${minutes}:${rest}`;
}

/** m:ss, or h:mm:ss from an hour on. */
export function formatDurationMs(ms: number): string {
  return clockText(ms / 1000, Math.round, true);
}

/** m:ss to the nearest second, with minutes not capped, so 3725 s reads 62:05. */
export function formatClock(seconds: number): string {
  return clockText(seconds, Math.round, false);
}

/** A media position: floored to whole seconds, hours from an hour on (92 → 1:32, 3723 → 1:02:03). */
export function formatMediaClock(seconds: number): string {
  return clockText(seconds, Math.floor, true);
}

// Each step rounds the previous step's rounded number, so 90 minutes read as "2h ago".
export function formatRelative(
  time: string | null | undefined,
  now: Date | number = Date.now(),
): string {
  if (time === null || time === undefined || time === "") return "never";
  const then = Date.parse(time);
  if (Number.isNaN(then)) return "unknown";
  const nowMs = typeof now === "number" ? now : now.getTime();
  const minutes = Math.round((nowMs - then) / 60_000);
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.round(hours / 24);
  if (days < 30) return `${days}d ago`;
  const months = Math.round(days / 30);
  if (months < 12) return `${months}mo ago`;
  return `${Math.round(months / 12)}y ago`;
}
