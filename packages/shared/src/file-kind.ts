// Which kind of item a file makes: by its name first, its media type second, so an imported file
// and a later upload of the same file agree.
import type { ItemKind } from "./domain";

export const KIND_BY_EXTENSION: Readonly<Record<string, ItemKind>> = {
  ".mp4": "video",
  ".m4v": "video",
  ".mov": "video",
  ".webm": "video",
  ".mkv": "video",
  ".png": "image",
  ".jpg": "image",
  ".jpeg": "image",
  ".webp": "image",
  ".avif": "image",
  ".pdf": "deck",
  ".pptx": "deck",
  ".key": "deck",
};

/** The last component's extension with its dot, lower-cased; "" for none or a leading-dot name. */
export function extensionOf(filename: string): string {
  const component = filename.split(/[\\/]/).pop() ?? "";
  const dot = component.lastIndexOf(".");
  if (dot <= 0) return "";
  return component.slice(dot).toLowerCase();
}

export function kindForMime(mime?: string | null): ItemKind | null {
  if (!mime) return null;
  const type = (mime.toLowerCase().split(";")[0] ?? "").trim();
  if (type.startsWith("video/")) return "video";
  if (type.startsWith("image/")) return "image";
  if (
    type === "application/pdf" ||
    type.endsWith("presentationml.presentation") ||
    type === "application/vnd.apple.keynote"
  ) {
    return "deck";
  }
  return null;
}

/** Null means "no opinion": the caller keeps the item's kind as it was. */
export function kindForFile(filename: string, mime?: string | null): ItemKind | null {
  const ext = extensionOf(filename);
  if (ext !== "" && Object.hasOwn(KIND_BY_EXTENSION, ext)) return KIND_BY_EXTENSION[ext] ?? null;
  return kindForMime(mime);
}

/** The media type a file of each known extension is kept and served with. */
export const MIME_BY_EXTENSION: Readonly<Record<string, string>> = {
  ".mp4": "video/mp4",
  ".m4v": "video/x-m4v",
  ".mov": "video/quicktime",
  ".webm": "video/webm",
  ".mkv": "video/x-matroska",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".jpeg": "image/jpeg",
  ".webp": "image/webp",
  ".avif": "image/avif",
  ".pdf": "application/pdf",
  ".pptx": "application/vnd.openxmlformats-officedocument.presentationml.presentation",
  ".key": "application/vnd.apple.keynote",
};

const KNOWN_TYPES: ReadonlySet<string> = new Set(Object.values(MIME_BY_EXTENSION));

// What a browser announces for a file it has no type for.
const UNTYPED = new Set(["", "application/octet-stream"]);

/**
 * The media type an uploaded file is kept with: the announced type when the catalogue knows it
 * (lower case, parameters dropped), the one its name implies when it came without a type, or null
 * for anything else. Only these types are ever served, so nothing uploaded can run in a page.
 */
export function uploadMediaType(filename: string, mime: string): string | null {
  // A control character is never part of a type; a line break would split the header it goes in.
  if (/[\u0000-\u001f\u007f]/.test(mime)) return null;
  const type = (mime.split(";")[0] ?? "").trim().toLowerCase();
  if (KNOWN_TYPES.has(type)) return type;
  if (!UNTYPED.has(type)) return null;
  const ext = extensionOf(filename);
  return Object.hasOwn(MIME_BY_EXTENSION, ext) ? (MIME_BY_EXTENSION[ext] ?? null) : null;
}

/** The type a stored file is served with: its own when the catalogue knows it, else plain bytes. */
export function servedMediaType(mime: string): string {
  return KNOWN_TYPES.has(mime) ? mime : "application/octet-stream";
}
