// Which addresses the program hands to the system's browser.

/** Only web addresses are handed to a new tab: never a script, data or file address from a deck. */
export function opensInTab(url: string): boolean {
  try {
    const protocol = new URL(url.trim()).protocol;
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}
