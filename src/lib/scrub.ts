// The stage video's progress sum, apart from the element; its clock is the shared formatMediaClock.

/** How much of the video has played, 0 to 100; 0 while either value is unknown. */
export function progressPercent(current: number, duration: number): number {
  if (!Number.isFinite(current) || !Number.isFinite(duration) || duration <= 0) return 0;
  return Math.min(100, Math.max(0, (current / duration) * 100));
}
