// A blob handle or cover key is identifiers joined by ":". "%" and ":" inside an identifier are
// escaped so a key splits back into exactly its identifiers.

export function escapeIdentifier(id: string): string {
  return id.replace(/%/g, "%25").replace(/:/g, "%3A");
}

export function unescapeIdentifier(part: string): string {
  return part.replace(/%3A/gi, ":").replace(/%25/g, "%");
}
