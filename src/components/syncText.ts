// Words and numbers shared by the launch gate and the mirror indicators.
import { DOWNLOAD_PHASE_LABELS } from "../lib/downloads";

/** The nearest whole percent, halves upwards. */
export function wholePercent(fraction: number): number {
  return Math.floor(fraction * 100 + 0.5);
}

export function phaseWord(phase: string): string {
  return Object.hasOwn(DOWNLOAD_PHASE_LABELS, phase)
    ? DOWNLOAD_PHASE_LABELS[phase as keyof typeof DOWNLOAD_PHASE_LABELS]
    : phase;
}

export function failuresHeading(count: number): string {
  return count === 1
    ? `${count} asset could not be fetched`
    : `${count} assets could not be fetched`;
}

/** A title short enough for the chip: at most 26 characters. */
export function shortTitle(title: string): string {
  return title.length <= 26 ? title : `${title.slice(0, 25).trimEnd()}…`;
}
