// How long the Stage lets a coming item keep the client waiting: the stage surface and the raise
// of a covered Stage window both keep to these bounds.

/** How long a deck may take to be ready before it takes the stage with its loading line. */
export const SLOW_ITEM_MS = 300;
/**
 * How long a picture or a video may take: until it is ready it shows only black, which tells the
 * client less than the item before it, so that one stays longer, though never for long.
 */
export const LONGEST_WAIT_MS = 1500;
