// How long the Stage lets a coming item keep the client waiting: the stage surface and the raise
// of a covered Stage window both keep to this bound.

/**
 * How long an item of any kind may take to be drawn beneath the one shown. Until then the client
 * goes on seeing the item before, which tells more than black or a loading line, though never
 * for long.
 */
export const LONGEST_WAIT_MS = 1500;
