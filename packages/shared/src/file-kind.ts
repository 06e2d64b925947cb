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
