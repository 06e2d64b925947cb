// What was measured about a file. Null means "not measured", never "measured as nothing".

export interface Measurements {
  durationMs: number | null;
  width: number | null;
  height: number | null;
  pageCount: number | null;
}

export const NO_MEASUREMENTS: Readonly<Measurements> = Object.freeze({
  durationMs: null,
  width: null,
  height: null,
  pageCount: null,
});

const FIELDS = ["durationMs", "width", "height", "pageCount"] as const;

/** Readings as they arrive: any field may be missing, zero or not a number. */
export type MeasurementReadings = Partial<Record<keyof Measurements, unknown>>;

function counted(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) && value > 0
    ? Math.round(value)
    : null;
}

/** Field by field: a fresh reading that counts wins, else the held one, else null. */
export function mergeMeasurements(
  existing: MeasurementReadings | null | undefined,
  incoming: MeasurementReadings | null | undefined,
): Measurements {
  const merged: Measurements = { ...NO_MEASUREMENTS };
  for (const field of FIELDS) {
    merged[field] = counted(incoming?.[field]) ?? counted(existing?.[field]);
  }
  return merged;
}

export function hasMeasurements(m: Measurements): boolean {
  return m.durationMs !== null || m.pageCount !== null || (m.width !== null && m.height !== null);
}
