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

/** m:ss, or h:mm:ss from an hour on. */
export function formatDurationMs(ms: number): string {
  if (!Number.isFinite(ms) || ms <= 0) return "0:00";
  const total = Math.round(ms / 1000);
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  return hours > 0 ? `${hours}:${pad2(minutes)}:${pad2(seconds)}` : `${minutes}:${pad2(seconds)}`;
}

/** m:ss with minutes not capped, so 3725 s reads 62:05. */
export function formatClock(seconds: number): string {
  const total = Number.isFinite(seconds) && seconds > 0 ? Math.round(seconds) : 0;
  return `${Math.floor(total / 60)}:${pad2(total % 60)}`;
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
